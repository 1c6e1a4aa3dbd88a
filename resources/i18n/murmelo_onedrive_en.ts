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
    <message id="Close">
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message id="Sign in">
        <source>Sign in</source>
        <translation>Sign in</translation>
    </message>
    <message id="Download">
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message id="No">
        <source>No</source>
        <translation>No</translation>
    </message>
    <message id="Yes">
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message id="OK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="Cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="Downloading">
        <source>Downloading</source>
        <translation>Downloading</translation>
    </message>
    <message id="Uploading!">
        <source>Uploading!</source>
        <translation>Uploading!</translation>
    </message>
    <message id="Failed To Upload item">
        <source>Failed To Upload item</source>
        <translation>Failed To Upload item</translation>
    </message>
    <message id="Try Again">
        <source>Try Again</source>
        <translation>Try Again</translation>
    </message>
    <message id="Create New Folder">
        <source>Create New Folder</source>
        <translation>Create New Folder</translation>
    </message>
    <message id="New Folder">
        <source>New Folder</source>
        <translation>New Folder</translation>
    </message>
    <message id="Sign-in was canceled!">
        <source>Sign-in was canceled!</source>
        <translation>Sign-in was canceled!</translation>
    </message>
    <message id="There was an error in the sign-in flow!">
        <source>There was an error in the sign-in flow!</source>
        <translation>There was an error in the sign-in flow!</translation>
    </message>
    <message id="Oops, we sent a bad request!">
        <source>Oops, we sent a bad request!</source>
        <translation>Oops, we sent a bad request!</translation>
    </message>
    <message id="Uh oh, an error occurred!">
        <source>Uh oh, an error occurred!</source>
        <translation>Uh oh, an error occurred!</translation>
    </message>
    <message id="onedrive_exists_locally">
        <source>onedrive_exists_locally</source>
        <translation>A file named “%1” is already in this folder. It was left as it is.</translation>
    </message>
    <message id="onedrive_unsafe_name">
        <source>onedrive_unsafe_name</source>
        <translation>“%1” cannot be saved here: the name is not a plain file name.</translation>
    </message>
</context>
</TS>
