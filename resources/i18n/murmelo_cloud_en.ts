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
    <message id="Import_Failed">
        <source>Import_Failed</source>
        <translation>Could not import “%1”</translation>
    </message>
    <message id="Export_Failed">
        <source>Export_Failed</source>
        <translation>Some recordings were not exported</translation>
    </message>
    <message id="Export_Replace_One">
        <source>Export_Replace_One</source>
        <translation>“%1” already exists there. Replace it?</translation>
    </message>
    <message id="Export_Replace_Many">
        <source>Export_Replace_Many</source>
        <translation>%1 of the recordings already exist there. Replace them?</translation>
    </message>
    <message id="Export_Replace">
        <source>Export_Replace</source>
        <translation>Replace</translation>
    </message>
    <message id="Export_Skip">
        <source>Export_Skip</source>
        <translation>Skip Those</translation>
    </message>
    <message id="alert_download_title">
        <source>alert_download_title</source>
        <translation>Download</translation>
    </message>
    <message id="General_Informations">
        <source>General_Informations</source>
        <translation>General Information</translation>
    </message>
    <message id="Owner">
        <source>Owner</source>
        <translation>Owner</translation>
    </message>
    <message id="Download_Failed">
        <source>Download_Failed</source>
        <translation>Could not download “%1”</translation>
    </message>
    <message id="Accounts">
        <source>Accounts</source>
        <translation>Accounts</translation>
    </message>
    <message id="Add_Account">
        <source>Add_Account</source>
        <translation>Add an account</translation>
    </message>
    <message id="Login_failed_please_try_again">
        <source>Login_failed_please_try_again</source>
        <translation>Login failed, please try again.</translation>
    </message>
    <message id="AppUser_Not_Available">
        <source>AppUser_Not_Available</source>
        <translation>App users are not available</translation>
    </message>
    <message id="AppUser_Not_Available_Message">
        <source>AppUser_Not_Available_Message</source>
        <translation>An app-user account needs an access token from the application's own server, and this application has none. Sign in with an ordinary Box account instead.</translation>
    </message>
    <message id="OAuth_Accounts">
        <source>OAuth_Accounts</source>
        <translation>OAuth Accounts</translation>
    </message>
    <message id="AppUser_Accounts">
        <source>AppUser_Accounts</source>
        <translation>App User Accounts</translation>
    </message>
    <message id="Authorization">
        <source>Authorization</source>
        <translation>Authorization</translation>
    </message>
    <message id="Name_conflict">
        <source>Name_conflict</source>
        <translation>Name conflict</translation>
    </message>
    <message id="File_with_name_already_Exists">
        <source>File_with_name_already_Exists</source>
        <translation>A file with this name already exists in this folder.</translation>
    </message>
    <message id="Upload">
        <source>Upload</source>
        <translation>Upload</translation>
    </message>
    <message id="network_work_cancel">
        <source>network_work_cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="cloud_listing_incomplete_title">
        <source>cloud_listing_incomplete_title</source>
        <translation>Folder Not Listed</translation>
    </message>
    <message id="cloud_listing_incomplete">
        <source>cloud_listing_incomplete</source>
        <translation>Only part of this folder could be listed, so none of it is shown. Please try again later.</translation>
    </message>
    <message id="download_failed_title">
        <source>download_failed_title</source>
        <translation>Not Downloaded</translation>
    </message>
    <message id="cloud_download_disk_full">
        <source>cloud_download_disk_full</source>
        <translation>“%1” could not be downloaded: the disk is full. Free some space and try again; nothing was replaced.</translation>
    </message>
    <message id="cloud_download_end_unknown">
        <source>cloud_download_end_unknown</source>
        <translation>“%1” was not downloaded: the service did not say how long it is and the connection ended without marking its end, so it may have been cut short. Nothing was replaced.</translation>
    </message>
</context>
</TS>
