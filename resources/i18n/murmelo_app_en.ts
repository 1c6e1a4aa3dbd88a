<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="zwview_title">
        <source>zwview_title</source>
        <translation>Murmelo</translation>
    </message>
    <message id="Ok">
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message id="network_alert_title">
        <source>network_alert_title</source>
        <translation>No Network Connection</translation>
    </message>
    <message id="network_alert_message">
        <source>network_alert_message</source>
        <translation>Your iCloud recordings will be copied once you are connected to the internet.</translation>
    </message>
    <message id="import_failed_title">
        <source>import_failed_title</source>
        <translation>Cannot Open File</translation>
    </message>
    <message id="import_failed_missing">
        <source>import_failed_missing</source>
        <translation>%1 does not exist.</translation>
    </message>
    <message id="import_failed_not_a_file">
        <source>import_failed_not_a_file</source>
        <translation>%1 is not a file. Only files can be imported.</translation>
    </message>
    <message id="import_failed_copy">
        <source>import_failed_copy</source>
        <translation>%1 could not be copied into Murmelo. Nothing was changed.</translation>
    </message>
    <message id="settings_not_read_title">
        <source>settings_not_read_title</source>
        <translation>Settings Could Not Be Read</translation>
    </message>
    <message id="settings_restored_message">
        <source>settings_restored_message</source>
        <translation>The settings file was damaged. Your settings were restored from the last good copy; the latest changes may be missing.</translation>
    </message>
    <message id="settings_not_read_message">
        <source>settings_not_read_message</source>
        <translation>The settings file was damaged and no good copy was found. Settings that could not be read are back to their first-run values.</translation>
    </message>
    <message id="library_read_only_title">
        <source>library_read_only_title</source>
        <translation>Library Cannot Be Changed</translation>
    </message>
    <message id="library_read_only_message">
        <source>library_read_only_message</source>
        <translation>The folder of your recordings cannot be written. You can play and send what is there, but nothing can be recorded, moved or deleted until it can be written again.</translation>
    </message>
    <message id="settings_not_saved_title">
        <source>settings_not_saved_title</source>
        <translation>Settings Could Not Be Saved</translation>
    </message>
    <message id="settings_not_saved_message">
        <source>settings_not_saved_message</source>
        <translation>Your changes to the settings could not be saved (the disk may be full or read-only). They apply until Murmelo quits.</translation>
    </message>
</context>
</TS>
