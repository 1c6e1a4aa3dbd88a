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
    <message id="Add_NotCreatedAlert_title">
        <source>Add_NotCreatedAlert_title</source>
        <translation>Folder Not Created</translation>
    </message>
    <message id="Library_UnreadableAlert_title">
        <source>Library_UnreadableAlert_title</source>
        <translation>Folder Cannot Be Read</translation>
    </message>
    <message id="Library_UnreadableAlert_message">
        <source>Library_UnreadableAlert_message</source>
        <translation>“%1” could not be read, so its contents cannot be shown. Check that the folder exists and that you may read it.</translation>
    </message>
    <message id="Unzip_FailedAlert_title">
        <source>Unzip_FailedAlert_title</source>
        <translation>Archive Not Extracted</translation>
    </message>
    <message id="Zip_FailedAlert_title">
        <source>Zip_FailedAlert_title</source>
        <translation>Archive Not Made</translation>
    </message>
    <message id="Create_Zip">
        <source>Create_Zip</source>
        <translation>Making archive…</translation>
    </message>
    <message id="Expanding_Zip">
        <source>Expanding_Zip</source>
        <translation>Extracting…</translation>
    </message>
    <message id="Select_file_to_mail">
        <source>Select_file_to_mail</source>
        <translation>Select the recordings to send by e-mail.</translation>
    </message>
    <message id="AttachmentError">
        <source>AttachmentError</source>
        <translation>Attachment Too Large</translation>
    </message>
    <message id="FileSize">
        <source>FileSize</source>
        <translation>The selected files come to more than 25 MB, too much for one e-mail. Select fewer files.</translation>
    </message>
    <message id="Library_BadNamesAlert_title">
        <source>Library_BadNamesAlert_title</source>
        <translation>Items Not Shown</translation>
    </message>
    <message id="Library_BadNamesAlert_message">
        <source>Library_BadNamesAlert_message</source>
        <translation>%1 item(s) in this folder have names that are not valid text (UTF-8). Murmelo cannot show or change them; rename them with another program.</translation>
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
    <message id="Delete_NotMoved_readOnly">
        <source>Delete_NotMoved_readOnly</source>
        <translation>“%1” stays where it is: its folder cannot be changed.</translation>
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
    <message id="Rename_Folder">
        <source>Rename_Folder</source>
        <translation>Rename Folder</translation>
    </message>
    <message id="Rename_Audio">
        <source>Rename_Audio</source>
        <translation>Rename Recording</translation>
    </message>
    <message id="Add_Rename_subtitle">
        <source>Add_Rename_subtitle</source>
        <translation>Enter a new name</translation>
    </message>
    <message id="Attention!">
        <source>Attention!</source>
        <translation>Attention!</translation>
    </message>
    <message id="AttentionMsg">
        <source>AttentionMsg</source>
        <translation>A name cannot contain “/”.</translation>
    </message>
    <message id="Rename_InvalidNameAlert_title">
        <source>Rename_InvalidNameAlert_title</source>
        <translation>Name not allowed</translation>
    </message>
    <message id="Rename_InvalidNameAlert_message">
        <source>Rename_InvalidNameAlert_message</source>
        <translation>Please choose a name that is not empty, does not start with a dot, is not a name the library keeps for itself and is not too long.</translation>
    </message>
    <message id="Rename_FailedAlert_title">
        <source>Rename_FailedAlert_title</source>
        <translation>Could not rename</translation>
    </message>
    <message id="One_Delete">
        <source>One_Delete</source>
        <translation>Delete for good?</translation>
    </message>
    <message id="Move_Delete">
        <source>Move_Delete</source>
        <translation>Move to the trash?</translation>
    </message>
    <message id="paste_pasteAlertSamePath_title">
        <source>paste_pasteAlertSamePath_title</source>
        <translation>Same folder</translation>
    </message>
    <message id="paste_pasteAlertSamePath_message">
        <source>paste_pasteAlertSamePath_message</source>
        <translation>The items are already in this folder. Please choose another one.</translation>
    </message>
    <message id="paste_pasteAlertInside_title">
        <source>paste_pasteAlertInside_title</source>
        <translation>Not inside itself</translation>
    </message>
    <message id="paste_pasteAlertInside_message">
        <source>paste_pasteAlertInside_message</source>
        <translation>A folder cannot be pasted into itself or into a folder inside it. Please choose another folder.</translation>
    </message>
    <message id="paste_pasteAlertHoldsSource_title">
        <source>paste_pasteAlertHoldsSource_title</source>
        <translation>Cannot replace</translation>
    </message>
    <message id="paste_pasteAlertHoldsSource_message">
        <source>paste_pasteAlertHoldsSource_message</source>
        <translation>The item of that name in this folder holds what you are pasting, so it cannot be replaced. Please choose another folder.</translation>
    </message>
    <message id="paste_failedAlert_title">
        <source>paste_failedAlert_title</source>
        <translation>Not everything was pasted</translation>
    </message>
    <message id="zwview_icloundAlert_title">
        <source>zwview_icloundAlert_title</source>
        <translation>iCloud not available</translation>
    </message>
    <message id="zwview_icloundAlert_message">
        <source>zwview_icloundAlert_message</source>
        <translation>No iCloud folder is set up on this computer.</translation>
    </message>
    <message id="Loading">
        <source>Loading</source>
        <translation>Loading</translation>
    </message>
    <message id="swipe_delete">
        <source>swipe_delete</source>
        <translation>Delete</translation>
    </message>
    <message id="swipe_rename">
        <source>swipe_rename</source>
        <translation>Rename</translation>
    </message>
    <message id="swipe_move">
        <source>swipe_move</source>
        <translation>Move</translation>
    </message>
    <message id="swipe_trim">
        <source>swipe_trim</source>
        <translation>Trim</translation>
    </message>
    <message id="swipe_openIn">
        <source>swipe_openIn</source>
        <translation>Open in…</translation>
    </message>
    <message id="swipe_email">
        <source>swipe_email</source>
        <translation>E-mail…</translation>
    </message>
    <message id="mail_left_out_message">
        <source>mail_left_out_message</source>
        <translation>These could not be attached: %1</translation>
    </message>
    <message id="Paste">
        <source>Paste</source>
        <translation>Paste</translation>
    </message>
</context>
</TS>
