#pragma once

// The flow a keypad screen runs.
enum PasscodeType : unsigned {
    PasscodeTypeEnter = 0,   // unlock the application; no Cancel
    PasscodeTypeDisable = 1, // verify before protection is turned off
    PasscodeTypeSetup = 2,   // a new passcode, entered twice
    PasscodeTypeChange = 3,  // the old passcode, then as PasscodeTypeSetup
};
