#pragma once

// A line edit reports each insertion and removal to assistive technology with its plain text,
// whatever its echo mode: a screen reader would speak a secret key as it is typed, and read the
// whole key out when it is cleared. Once this is installed, the text events of a line edit that
// masks its text carry what the field shows instead: a mask character for each character, or
// nothing where the field shows nothing. Every other event goes on unchanged, to the handler
// installed before this one or else to the platform (AT-SPI, UI Automation). Later calls do nothing.
void maskSecretTextEvents();
