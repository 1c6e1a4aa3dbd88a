<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="Box.Net">
        <source>Box.Net</source>
        <translation>Box</translation>
    </message>
    <message id="Uploading_Progress">
        <source>Uploading_Progress</source>
        <translation>Uploading</translation>
    </message>
    <message id="API_Operation_Progress">
        <source>API_Operation_Progress</source>
        <translation>Box operation in progress</translation>
    </message>
    <message id="Logout">
        <source>Logout</source>
        <translation>Logout</translation>
    </message>
    <message id="Add folder">
        <source>Add folder</source>
        <translation>Add folder</translation>
    </message>
    <message id="cancel">
        <source>cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="Error">
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message id="Could not delete this item.">
        <source>Could not delete this item.</source>
        <translation>Could not delete this item.</translation>
    </message>
    <message id="Delete">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="Upload">
        <source>Upload</source>
        <translation>Upload</translation>
    </message>
</context>
</TS>
