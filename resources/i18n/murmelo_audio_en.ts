<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="mp3_file_not_writable">
        <source>mp3_file_not_writable</source>
        <translation>The recording file "%1" cannot be written: %2</translation>
    </message>
    <message id="mp3_file_write_failed">
        <source>mp3_file_write_failed</source>
        <translation>The recording file "%1" could not be written: %2</translation>
    </message>
    <message id="mp3_encoder_not_set_up">
        <source>mp3_encoder_not_set_up</source>
        <translation>The MP3 encoder could not be set up.</translation>
    </message>
    <message id="Start">
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message id="Stop/Save">
        <source>Stop/Save</source>
        <translation>Stop/Save</translation>
    </message>
    <message id="File_Name">
        <source>File_Name</source>
        <translation>File name</translation>
    </message>
    <message id="Recording_paused">
        <source>Recording_paused</source>
        <translation>Recording paused</translation>
    </message>
    <message id="Recording">
        <source>Recording</source>
        <translation>Recording</translation>
    </message>
    <message id="alert_btnCancel">
        <source>alert_btnCancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="MicAccessDenied">
        <source>MicAccessDenied</source>
        <translation>Microphone Access Denied</translation>
    </message>
    <message id="reqiredAccess">
        <source>reqiredAccess</source>
        <translation>Murmelo cannot record: no microphone can be used. Connect a microphone and check that Murmelo may use it.</translation>
    </message>
    <message id="Dismiss">
        <source>Dismiss</source>
        <translation>Dismiss</translation>
    </message>
    <message id="audio_hardware_alert_title">
        <source>audio_hardware_alert_title</source>
        <translation>Audio Input</translation>
    </message>
    <message id="audio_hardware_alert_message">
        <source>audio_hardware_alert_message</source>
        <translation>No audio input is available. Connect a microphone and try again.</translation>
    </message>
    <message id="RecordFailed">
        <source>RecordFailed</source>
        <translation>Recording stopped because of an error. What was recorded up to then has been kept.</translation>
    </message>
    <message id="Enter_Audio_name">
        <source>Enter_Audio_name</source>
        <translation>Enter a name for the recording</translation>
    </message>
    <message id="Dismiss_Record">
        <source>Dismiss_Record</source>
        <translation>Leave the recording screen?</translation>
    </message>
    <message id="Cancel Recording">
        <source>Cancel Recording</source>
        <translation>Cancel Recording</translation>
    </message>
    <message id="Dismiss Alert">
        <source>Dismiss Alert</source>
        <translation>Dismiss Alert</translation>
    </message>
    <message id="Invalid_Audio_name_title">
        <source>Invalid_Audio_name_title</source>
        <translation>Invalid Name</translation>
    </message>
    <message id="Invalid_Audio_name_message">
        <source>Invalid_Audio_name_message</source>
        <translation>This name cannot be used for the recording: %1</translation>
    </message>
    <message id="Invalid_Audio_name_empty">
        <source>Invalid_Audio_name_empty</source>
        <translation>the name is empty.</translation>
    </message>
    <message id="Invalid_Audio_name_slash">
        <source>Invalid_Audio_name_slash</source>
        <translation>a name cannot contain "/".</translation>
    </message>
    <message id="Invalid_Audio_name_hidden">
        <source>Invalid_Audio_name_hidden</source>
        <translation>a name beginning with "." would hide the recording.</translation>
    </message>
    <message id="take_not_writable">
        <source>take_not_writable</source>
        <translation>The recording cannot be saved in "%1": %2</translation>
    </message>
    <message id="player_file_missing">
        <source>player_file_missing</source>
        <translation>The recording "%1" is no longer there.</translation>
    </message>
    <message id="player_cannot_play">
        <source>player_cannot_play</source>
        <translation>The recording "%1" cannot be played: %2</translation>
    </message>
    <message id="player_no_output">
        <source>player_no_output</source>
        <translation>No sound device could be opened to play the recording.</translation>
    </message>
    <message id="Audio Trimming">
        <source>Audio Trimming</source>
        <translation>Audio Trimming</translation>
    </message>
    <message id="Trim">
        <source>Trim</source>
        <translation>Trim</translation>
    </message>
    <message id="Trimming File Name">
        <source>Trimming File Name</source>
        <translation>Name of the trimmed file</translation>
    </message>
    <message id="Enter File Name">
        <source>Enter File Name</source>
        <translation>Enter File Name</translation>
    </message>
    <message id="OK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="Alert">
        <source>Alert</source>
        <translation>Alert</translation>
    </message>
    <message id="Please Enter Trim Name">
        <source>Please Enter Trim Name</source>
        <translation>Please enter a name for the trimmed file.</translation>
    </message>
    <message id="Trimming Audio">
        <source>Trimming Audio</source>
        <translation>Trimming Audio</translation>
    </message>
    <message id="Audio trim">
        <source>Audio trim</source>
        <translation>Audio trim</translation>
    </message>
    <message id="Trimming failed">
        <source>Trimming failed</source>
        <translation>Trimming failed</translation>
    </message>
    <message id="Trim Audio">
        <source>Trim Audio</source>
        <translation>Trim Audio</translation>
    </message>
    <message id="Cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="Save">
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message id="trim_no_folder">
        <source>trim_no_folder</source>
        <translation>There is no folder to save the trimmed file in.</translation>
    </message>
    <message id="trim_name_refused">
        <source>trim_name_refused</source>
        <translation>This name cannot be used for a file:</translation>
    </message>
    <message id="trim_name_hidden">
        <source>trim_name_hidden</source>
        <translation>a name starting with a dot would be hidden.</translation>
    </message>
    <message id="trim_no_free_name">
        <source>trim_no_free_name</source>
        <translation>No free name was found for the trimmed file.</translation>
    </message>
</context>
</TS>
