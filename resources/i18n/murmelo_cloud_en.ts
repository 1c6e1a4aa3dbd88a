<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="Cloud Drives">
        <source>Cloud Drives</source>
        <translation>Cloud Drives</translation>
    </message>
    <message id="WiFi_Transfer">
        <source>WiFi_Transfer</source>
        <translation>WiFi Transfer</translation>
    </message>
    <message id="WiFi_Transfer_Hint">
        <source>WiFi_Transfer_Hint</source>
        <translation>Share recordings with a browser on the same network</translation>
    </message>
    <message id="Wifi Not Connected">
        <source>Wifi Not Connected</source>
        <translation>Not Connected to a Network</translation>
    </message>
    <message id="Please connect your device with wifi to access your Recordings">
        <source>Please connect your device with wifi to access your Recordings</source>
        <translation>Connect this computer to your WiFi or local network to reach your recordings from a browser.</translation>
    </message>
    <message id="Open Link in Browser for WIFI Sharing">
        <source>Open Link in Browser for WIFI Sharing</source>
        <translation>Open this address in a browser on the same network to list, download, upload and delete your recordings.</translation>
    </message>
    <message id="WiFi_Transfer_Failed">
        <source>WiFi_Transfer_Failed</source>
        <translation>WiFi Transfer Could Not Start</translation>
    </message>
    <message id="Not_Available_Yet">
        <source>Not_Available_Yet</source>
        <translation>Not Available Yet</translation>
    </message>
    <message id="Not_Available_Yet_Message">
        <source>Not_Available_Yet_Message</source>
        <translation>%1 is not available in this version yet.</translation>
    </message>
    <message id="Login_failed_try_again">
        <source>Login_failed_try_again</source>
        <translation>Sign-in failed. Please try again.</translation>
    </message>
    <message id="Account_Unlinked">
        <source>Account_Unlinked</source>
        <translation>Account Unlinked</translation>
    </message>
    <message id="Your_Box.Net_account">
        <source>Your_Box.Net_account</source>
        <translation>Your Box account is no longer linked to Murmelo.</translation>
    </message>
    <message id="Service_Not_Configured">
        <source>Service_Not_Configured</source>
        <translation>%1 Is Not Set Up</translation>
    </message>
    <message id="Service_Not_Configured_Message">
        <source>Service_Not_Configured_Message</source>
        <translation>This copy of Murmelo has no registration for this service. Add %1 to murmelo.conf in the configuration folder.</translation>
    </message>
</context>
</TS>
