<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="SugarSync">
        <source>SugarSync</source>
        <translation>SugarSync</translation>
    </message>
    <message id="Login">
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message id="Password">
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message id="Required">
        <source>Required</source>
        <translation>Required</translation>
    </message>
    <message id="Linking">
        <source>Linking</source>
        <translation>Linking</translation>
    </message>
    <message id="Login_failed_due_to_error">
        <source>Login_failed_due_to_error</source>
        <translation>Login Failed</translation>
    </message>
    <message id="SugarSync_Login">
        <source>SugarSync_Login</source>
        <translation>Could not sign in to SugarSync. Check your email and password and try again.</translation>
    </message>
    <message id="Logout">
        <source>Logout</source>
        <translation>Logout</translation>
    </message>
    <message id="Upload_Progress">
        <source>Upload_Progress</source>
        <translation>Uploading</translation>
    </message>
    <message id="Add folder">
        <source>Add folder</source>
        <translation>Add Folder</translation>
    </message>
    <message id="add_folder_title">
        <source>add_folder_title</source>
        <translation>Add Folder</translation>
    </message>
    <message id="cancel">
        <source>cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="folder_name_msg">
        <source>folder_name_msg</source>
        <translation>Please enter a folder name.</translation>
    </message>
    <message id="error_title">
        <source>error_title</source>
        <translation>Error</translation>
    </message>
    <message id="logout_alert_title">
        <source>logout_alert_title</source>
        <translation>Logged Out</translation>
    </message>
    <message id="SugarSync_account_been_unlinke">
        <source>SugarSync_account_been_unlinke</source>
        <translation>Your SugarSync account has been unlinked.</translation>
    </message>
    <message id="SugarSync_account_unlinke">
        <source>SugarSync_account_unlinke</source>
        <translation>Your SugarSync account is unlinked.</translation>
    </message>
    <message id="SugarSync_sign_in_again">
        <source>SugarSync_sign_in_again</source>
        <translation>Your SugarSync session has ended. Please sign in again.</translation>
    </message>
    <message id="SugarSync_download_failed">
        <source>SugarSync_download_failed</source>
        <translation>“%1” could not be downloaded: %2</translation>
    </message>
    <message id="request_malformed_error400">
        <source>request_malformed_error400</source>
        <translation>The request was malformed.</translation>
    </message>
    <message id="Authorization_required_error401">
        <source>Authorization_required_error401</source>
        <translation>Authorization is required.</translation>
    </message>
    <message id="Access_denied_error403">
        <source>Access_denied_error403</source>
        <translation>Access is denied.</translation>
    </message>
    <message id="resource_notfound_error404">
        <source>resource_notfound_error404</source>
        <translation>The resource was not found.</translation>
    </message>
    <message id="parameters_incorrect_error406">
        <source>parameters_incorrect_error406</source>
        <translation>The parameters are incorrect.</translation>
    </message>
    <message id="server_encountered_error500">
        <source>server_encountered_error500</source>
        <translation>The server encountered an error.</translation>
    </message>
    <message id="expected_butnot_returned_server_error699">
        <source>expected_butnot_returned_server_error699</source>
        <translation>The server did not return what was expected.</translation>
    </message>
</context>
</TS>
