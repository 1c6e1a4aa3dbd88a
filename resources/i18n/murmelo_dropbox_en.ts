<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="upload">
        <source>upload</source>
        <translation>Upload</translation>
    </message>
    <message id="logout">
        <source>logout</source>
        <translation>Logout</translation>
    </message>
    <message id="Dropbox">
        <source>Dropbox</source>
        <translation>Dropbox</translation>
    </message>
    <message id="No">
        <source>No</source>
        <translation>No</translation>
    </message>
    <message id="Yes">
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message id="upload_progress">
        <source>upload_progress</source>
        <translation>Uploading</translation>
    </message>
    <message id="Download_Progress">
        <source>Download_Progress</source>
        <translation>Downloading</translation>
    </message>
    <message id="add_Folder">
        <source>add_Folder</source>
        <translation>Add Folder</translation>
    </message>
    <message id="Enter_Folder_Name">
        <source>Enter_Folder_Name</source>
        <translation>Please enter a folder name.</translation>
    </message>
    <message id="dropbox_folder_name_refused">
        <source>dropbox_folder_name_refused</source>
        <translation>A Dropbox folder name cannot contain “/” and cannot be “.” or “..”. Please choose another name.</translation>
    </message>
    <message id="Cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="Account_Unlinked">
        <source>Account_Unlinked</source>
        <translation>Account Unlinked</translation>
    </message>
    <message id="Your_dropbox_account_unlinked">
        <source>Your_dropbox_account_unlinked</source>
        <translation>Your Dropbox account has been unlinked.</translation>
    </message>
    <message id="upload_failed_title">
        <source>upload_failed_title</source>
        <translation>Not Uploaded</translation>
    </message>
    <message id="upload_failed_message">
        <source>upload_failed_message</source>
        <translation>These files did not upload: %1</translation>
    </message>
    <message id="download_refused_title">
        <source>download_refused_title</source>
        <translation>Cannot Download</translation>
    </message>
    <message id="download_refused_message">
        <source>download_refused_message</source>
        <translation>“%1” is not a name a file can have here, so it was not downloaded.</translation>
    </message>
    <message id="dropbox_sign_in_again">
        <source>dropbox_sign_in_again</source>
        <translation>Your Dropbox sign-in has ended. Choose Dropbox in the Cloud Drives list to sign in again.</translation>
    </message>
</context>
</TS>
