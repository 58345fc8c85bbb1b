#pragma once

class QLabel;

// Makes a label a heading to screen readers (role Heading, named by its text): a screen's title,
// which a reader announces as such and lets the user jump to.
void markAsHeading(QLabel* label);
