<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="Save_Failed">
        <source>Save_Failed</source>
        <translation>Could Not Save</translation>
    </message>
    <message id="Delete_Failed">
        <source>Delete_Failed</source>
        <translation>Could Not Delete</translation>
    </message>
    <message id="Filename">
        <source>Filename</source>
        <translation>File name</translation>
    </message>
    <message id="Replace">
        <source>Replace</source>
        <translation>Replace</translation>
    </message>
    <message id="Edit">
        <source>Edit</source>
        <translation>Edit</translation>
    </message>
    <message id="EnterPW">
        <source>EnterPW</source>
        <translation>Enter the document's password.</translation>
    </message>
    <message id="WrongPW">
        <source>WrongPW</source>
        <translation>That password does not open the document.</translation>
    </message>
    <message id="NoDocumentPW">
        <source>NoDocumentPW</source>
        <translation>There is no document to open.</translation>
    </message>
    <message id="PasswordTitle">
        <source>PasswordTitle</source>
        <translation>Password</translation>
    </message>
    <message id="scan_cameraAlert_message">
        <source>scan_cameraAlert_message</source>
        <translation>No camera is connected to this computer.</translation>
    </message>
    <message id="Error">
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message id="VideoFail">
        <source>VideoFail</source>
        <translation>The capture could not be saved.</translation>
    </message>
    <message id="VideoSaved">
        <source>VideoSaved</source>
        <translation>Saved</translation>
    </message>
    <message id="SavedAlbum">
        <source>SavedAlbum</source>
        <translation>The capture was saved to your Pictures or Videos folder.</translation>
    </message>
    <message id="Camera_Photo">
        <source>Camera_Photo</source>
        <translation>Take Photo</translation>
    </message>
    <message id="Camera_Record">
        <source>Camera_Record</source>
        <translation>Record</translation>
    </message>
    <message id="Camera_Stop">
        <source>Camera_Stop</source>
        <translation>Stop</translation>
    </message>
</context>
</TS>
