<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="Enter your new passcode">
        <source>Enter your new passcode</source>
        <translation>Enter your new passcode</translation>
    </message>
    <message id="Re-enter your new passcode">
        <source>Re-enter your new passcode</source>
        <translation>Re-enter your new passcode</translation>
    </message>
    <message id="Enter passcode">
        <source>Enter passcode</source>
        <translation>Enter passcode</translation>
    </message>
    <message id="Enter your old passcode">
        <source>Enter your old passcode</source>
        <translation>Enter your old passcode</translation>
    </message>
    <message id="Cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="Delete">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="passcode_keychain_unavailable">
        <source>passcode_keychain_unavailable</source>
        <translation>Keychain not available. Trying again…</translation>
    </message>
    <message id="passcode_keychain_try_again">
        <source>passcode_keychain_try_again</source>
        <translation>Try Again</translation>
    </message>
    <message id="passcode_store_failed_title">
        <source>passcode_store_failed_title</source>
        <translation>Passcode Not Saved</translation>
    </message>
    <message id="passcode_store_failed_message">
        <source>passcode_store_failed_message</source>
        <translation>The passcode could not be stored in the keychain, so the passcode lock stays off. Make sure the keyring is running and unlocked, then try again.</translation>
    </message>
    <message id="passcode_missing_title">
        <source>passcode_missing_title</source>
        <translation>Passcode Lock Turned Off</translation>
    </message>
    <message id="passcode_missing_message">
        <source>passcode_missing_message</source>
        <translation>No passcode was found in the keychain, so the passcode lock has been turned off. You can set a new passcode in the settings.</translation>
    </message>
    <message id="passcode_disable_failed_title">
        <source>passcode_disable_failed_title</source>
        <translation>Passcode Lock Still On</translation>
    </message>
    <message id="passcode_disable_failed_message">
        <source>passcode_disable_failed_message</source>
        <translation>The keychain could not be changed, so the passcode lock stays on. Make sure the keyring is running and unlocked, then try again.</translation>
    </message>
</context>
</TS>
