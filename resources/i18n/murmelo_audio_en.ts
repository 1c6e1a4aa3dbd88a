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
</context>
</TS>
