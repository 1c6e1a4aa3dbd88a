<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="LoGouT">
        <source>LoGouT</source>
        <translation>Logout</translation>
    </message>
    <message id="Sign_out">
        <source>Sign_out</source>
        <translation>Sign out</translation>
    </message>
    <message id="Google_Drive">
        <source>Google_Drive</source>
        <translation>Google Drive</translation>
    </message>
    <message id="Error">
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message id="logout_alert_title">
        <source>logout_alert_title</source>
        <translation>Logged Out</translation>
    </message>
    <message id="account_unlinked">
        <source>account_unlinked</source>
        <translation>Your Google Drive account has been unlinked.</translation>
    </message>
    <message id="Uploading_Progress">
        <source>Uploading_Progress</source>
        <translation>Uploading</translation>
    </message>
    <message id="Downloading">
        <source>Downloading</source>
        <translation>Downloading</translation>
    </message>
    <message id="google_sign_in_failed">
        <source>google_sign_in_failed</source>
        <translation>You are no longer signed in to Google Drive. Choose Google Drive again to sign in.</translation>
    </message>
    <message id="google_download_failed">
        <source>google_download_failed</source>
        <translation>%1 could not be downloaded. Please try again.</translation>
    </message>
    <message id="google_download_refused">
        <source>google_download_refused</source>
        <translation>%1 cannot be saved under that name here.</translation>
    </message>
    <message id="google_upload_failed_title">
        <source>google_upload_failed_title</source>
        <translation>Upload Failed</translation>
    </message>
    <message id="google_upload_failed_message">
        <source>google_upload_failed_message</source>
        <translation>These files were not uploaded: %1</translation>
    </message>
</context>
</TS>
