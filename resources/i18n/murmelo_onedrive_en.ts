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
    <message id="Folder Actions!">
        <source>Folder Actions!</source>
        <translation>Folder Actions!</translation>
    </message>
    <message id="Select Stuff">
        <source>Select Stuff</source>
        <translation>Select Stuff</translation>
    </message>
    <message id="Share %@">
        <source>Share %@</source>
        <translation>Share %1</translation>
    </message>
    <message id="Upload Text File">
        <source>Upload Text File</source>
        <translation>Upload Text File</translation>
    </message>
    <message id="Delete">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="SignOut">
        <source>SignOut</source>
        <translation>SignOut</translation>
    </message>
    <message id="Item Actions!">
        <source>Item Actions!</source>
        <translation>Item Actions!</translation>
    </message>
    <message id="Stop Selecting">
        <source>Stop Selecting</source>
        <translation>Stop Selecting</translation>
    </message>
    <message id="Move">
        <source>Move</source>
        <translation>Move</translation>
    </message>
    <message id="Copy">
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message id="Rename">
        <source>Rename</source>
        <translation>Rename</translation>
    </message>
    <message id="Don't do that">
        <source>Don't do that</source>
        <translation>Don't do that</translation>
    </message>
    <message id="You can't move multiple items">
        <source>You can't move multiple items</source>
        <translation>You can't move multiple items</translation>
    </message>
    <message id="You can't copy multiple items">
        <source>You can't copy multiple items</source>
        <translation>You can't copy multiple items</translation>
    </message>
    <message id=" %@ sharing link">
        <source> %@ sharing link</source>
        <translation> %1 sharing link</translation>
    </message>
    <message id="Ok">
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message id="%@ now at %@">
        <source>%@ now at %@</source>
        <translation>%1 now at %2</translation>
    </message>
    <message id="Nice!">
        <source>Nice!</source>
        <translation>Nice!</translation>
    </message>
    <message id="%@ renamed to %@">
        <source>%@ renamed to %@</source>
        <translation>%1 renamed to %2</translation>
    </message>
    <message id="What Kind of Link?">
        <source>What Kind of Link?</source>
        <translation>What Kind of Link?</translation>
    </message>
    <message id="View Only">
        <source>View Only</source>
        <translation>View Only</translation>
    </message>
    <message id="Edit">
        <source>Edit</source>
        <translation>Edit</translation>
    </message>
    <message id="Are you sure you want to delete %@">
        <source>Are you sure you want to delete %@</source>
        <translation>Are you sure you want to delete %1</translation>
    </message>
    <message id="This action is final">
        <source>This action is final</source>
        <translation>This action is final</translation>
    </message>
    <message id="Move Item">
        <source>Move Item</source>
        <translation>Move Item</translation>
    </message>
    <message id="Enter Path from root">
        <source>Enter Path from root</source>
        <translation>Enter Path from root</translation>
    </message>
    <message id=" Copy %@">
        <source> Copy %@</source>
        <translation> Copy %1</translation>
    </message>
    <message id=" Rename %@">
        <source> Rename %@</source>
        <translation> Rename %1</translation>
    </message>
    <message id="Enter New Name">
        <source>Enter New Name</source>
        <translation>Enter New Name</translation>
    </message>
    <message id="Create New Text file">
        <source>Create New Text file</source>
        <translation>Create New Text file</translation>
    </message>
    <message id="NewFile">
        <source>NewFile</source>
        <translation>NewFile</translation>
    </message>
    <message id="onedrive_root_stays">
        <source>onedrive_root_stays</source>
        <translation>The top folder of your OneDrive cannot be deleted.</translation>
    </message>
    <message id="onedrive_bad_text_name">
        <source>onedrive_bad_text_name</source>
        <translation>“%1” cannot be a file name: a name may not start with a dot or hold “/” or control characters.</translation>
    </message>
    <message id="onedrive_no_text_file">
        <source>onedrive_no_text_file</source>
        <translation>The new text file could not be prepared on this computer.</translation>
    </message>
</context>
</TS>
