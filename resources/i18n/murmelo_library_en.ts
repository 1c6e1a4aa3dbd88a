<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="Trim">
        <source>Trim</source>
        <translation>Trim</translation>
    </message>
    <message id="Download_Files">
        <source>Download_Files</source>
        <translation>Download Files</translation>
    </message>
    <message id="Cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="Copy">
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message id="Move">
        <source>Move</source>
        <translation>Move</translation>
    </message>
    <message id="Upload">
        <source>Upload</source>
        <translation>Upload</translation>
    </message>
    <message id="Email">
        <source>Email</source>
        <translation>Email</translation>
    </message>
    <message id="Delete">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="cancelbtn">
        <source>cancelbtn</source>
        <translation>Cancel</translation>
    </message>
    <message id="savebtn">
        <source>savebtn</source>
        <translation>Save</translation>
    </message>
    <message id="b_Empty">
        <source>b_Empty</source>
        <translation>Empty</translation>
    </message>
    <message id="All_Delete">
        <source>All_Delete</source>
        <translation>Delete everything in the trash?</translation>
    </message>
    <message id="alert_btnYes">
        <source>alert_btnYes</source>
        <translation>Yes</translation>
    </message>
    <message id="alert_btnNo">
        <source>alert_btnNo</source>
        <translation>No</translation>
    </message>
    <message id="Add_Folder">
        <source>Add_Folder</source>
        <translation>New Folder</translation>
    </message>
    <message id="iCloud not available">
        <source>iCloud not available</source>
        <translation>iCloud not available</translation>
    </message>
    <message id="Please sign in iCloud ">
        <source>Please sign in iCloud </source>
        <translation>Name a synced container folder in murmelo.conf (icloud/container_folder) to use iCloud sync.</translation>
    </message>
    <message id="OK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="Write folder name">
        <source>Write folder name</source>
        <translation>Write folder name</translation>
    </message>
    <message id="Add_BlankNameAlert_title">
        <source>Add_BlankNameAlert_title</source>
        <translation>No Name</translation>
    </message>
    <message id="Add_BlankNameAlert_message">
        <source>Add_BlankNameAlert_message</source>
        <translation>Please enter a name for the folder.</translation>
    </message>
    <message id="Add_FileExistAlert_title">
        <source>Add_FileExistAlert_title</source>
        <translation>Name Taken</translation>
    </message>
    <message id="Add_FileExistAlert_message">
        <source>Add_FileExistAlert_message</source>
        <translation>An item with this name already exists. Please choose another name.</translation>
    </message>
    <message id="Add_InvalidNameAlert_title">
        <source>Add_InvalidNameAlert_title</source>
        <translation>Invalid Name</translation>
    </message>
    <message id="Add_InvalidNameAlert_message">
        <source>Add_InvalidNameAlert_message</source>
        <translation>This name cannot be used for a folder. Please choose another name.</translation>
    </message>
    <message id="Delete_NotMovedAlert_title">
        <source>Delete_NotMovedAlert_title</source>
        <translation>Not Moved to Deleted</translation>
    </message>
    <message id="Delete_NotRemovedAlert_title">
        <source>Delete_NotRemovedAlert_title</source>
        <translation>Not Removed</translation>
    </message>
    <message id="Library_LinkAlert_message">
        <source>Library_LinkAlert_message</source>
        <translation>“%1” is a link to another place. Murmelo opens only the files inside its own folders.</translation>
    </message>
    <message id="Delete_NotMoved_nameInTrash">
        <source>Delete_NotMoved_nameInTrash</source>
        <translation>“%1” stays where it is: Deleted already holds an item of that name.</translation>
    </message>
    <message id="MicrophoneAlert">
        <source>MicrophoneAlert</source>
        <translation>Microphone Access</translation>
    </message>
    <message id="MicrophoneMessage">
        <source>MicrophoneMessage</source>
        <translation>Murmelo cannot record without access to the microphone. Please allow it in your system settings.</translation>
    </message>
    <message id="Murmelo">
        <source>Murmelo</source>
        <translation>Murmelo</translation>
    </message>
    <message id="RecorderMessage">
        <source>RecorderMessage</source>
        <translation>This type of file cannot be opened here.</translation>
    </message>
    <message id="zwview_UnzipAlert_title">
        <source>zwview_UnzipAlert_title</source>
        <translation>Unzip</translation>
    </message>
    <message id="zwview_UnzipAlert_message">
        <source>zwview_UnzipAlert_message</source>
        <translation>Do you want to unzip this file?</translation>
    </message>
    <message id="Mp3&amp;aac_file_can&apos;t_trim">
        <source>Mp3&amp;aac_file_can&apos;t_trim</source>
        <translation>Only WAV, CAF, M4A and MP4 recordings can be trimmed.</translation>
    </message>
    <message id="Name">
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message id="Date">
        <source>Date</source>
        <translation>Date</translation>
    </message>
    <message id="Size">
        <source>Size</source>
        <translation>Size</translation>
    </message>
</context>
</TS>
