<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="Setting">
        <source>Setting</source>
        <translation>Settings</translation>
    </message>
    <message id="navigation_btnDone">
        <source>navigation_btnDone</source>
        <translation>Done</translation>
    </message>
    <message id="RecordingAudioType">
        <source>RecordingAudioType</source>
        <translation>Recording Format</translation>
    </message>
    <message id="RecordingAudioQuality">
        <source>RecordingAudioQuality</source>
        <translation>Recording Quality</translation>
    </message>
    <message id="AudioFileSetting">
        <source>AudioFileSetting</source>
        <translation>Audio File Settings</translation>
    </message>
    <message id="ICloud">
        <source>ICloud</source>
        <translation>iCloud</translation>
    </message>
    <message id="DataSecurity">
        <source>DataSecurity</source>
        <translation>Data Security</translation>
    </message>
    <message id="Support">
        <source>Support</source>
        <translation>Support</translation>
    </message>
    <message id="Help">
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message id="AutoNameToContent">
        <source>AutoNameToContent</source>
        <translation>Automatic naming</translation>
    </message>
    <message id="ICloud Sync">
        <source>ICloud Sync</source>
        <translation>iCloud Sync</translation>
    </message>
    <message id="Passcode_Lock">
        <source>Passcode_Lock</source>
        <translation>Passcode Lock</translation>
    </message>
    <message id="change_bartitle">
        <source>change_bartitle</source>
        <translation>Change Passcode</translation>
    </message>
    <message id="TellAFriend_subject">
        <source>TellAFriend_subject</source>
        <translation>Have a look at Murmelo</translation>
    </message>
    <message id="TellAFriend_body">
        <source>TellAFriend_body</source>
        <translation>I record my voice notes with Murmelo, a voice recorder that keeps them in folders, trims them and sends them where I need them. Have a look!</translation>
    </message>
    <message id="Tell_A_Friend">
        <source>Tell_A_Friend</source>
        <translation>Tell a Friend</translation>
    </message>
    <message id="Rate_Me">
        <source>Rate_Me</source>
        <translation>Rate Murmelo</translation>
    </message>
    <message id="More_Apps">
        <source>More_Apps</source>
        <translation>More Apps</translation>
    </message>
    <message id="Report_A_Bug">
        <source>Report_A_Bug</source>
        <translation>Report a Bug</translation>
    </message>
    <message id="Show_Help_Manual">
        <source>Show_Help_Manual</source>
        <translation>Show Help</translation>
    </message>
    <message id="Rewind">
        <source>Rewind</source>
        <translation>Rewind (%.0f Sec)</translation>
    </message>
    <message id="Forward">
        <source>Forward</source>
        <translation>Forward (%.0f Sec)</translation>
    </message>
    <message id="Rewind (% .0f Sec)">
        <source>Rewind (% .0f Sec)</source>
        <translation>Rewind (%.0f Sec)</translation>
    </message>
    <message id="Forward (% .0f Sec)">
        <source>Forward (% .0f Sec)</source>
        <translation>Forward (%.0f Sec)</translation>
    </message>
    <message id="High">
        <source>High</source>
        <translation>High</translation>
    </message>
    <message id="Medium">
        <source>Medium</source>
        <translation>Medium</translation>
    </message>
    <message id="Low">
        <source>Low</source>
        <translation>Low</translation>
    </message>
</context>
</TS>
