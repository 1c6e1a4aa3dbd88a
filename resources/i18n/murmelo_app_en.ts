<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="zwview_title">
        <source>Murmelo</source>
        <translation>Murmelo</translation>
    </message>
    <message id="Ok">
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
</context>
</TS>
