#pragma once

#include <string>
#include <vector>

// Gives the process a console of its own and re-binds standard output and standard error to it.
// Does nothing when the process already has a console.
void OpenConsole();

// The process command line's arguments after the program path, each as UTF-8; an argument that
// cannot be converted stays as an empty entry so that the others keep their positions.
std::vector<std::string> ReadCommandLine();

// UTF-16 to UTF-8; null, empty or invalid UTF-16 (an unpaired surrogate) gives an empty text.
std::string WideToUtf8(const wchar_t* text);

// Writes `line` where the user who started the program sees it: to standard output when that
// leads somewhere (the console the program attached to, a pipe, a file), else in a message box.
void ShowLine(const std::string& line);
