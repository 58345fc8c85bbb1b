#pragma once

#include <QString>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarnwell::core {

// Record text made safe for a terminal: control characters (C0, DEL, C1) and bytes that are not
// UTF-8 are written as \n, \r, \t, \xNN or \u00NN, so that a record cannot move the cursor, clear
// the screen, set the window title or fake a line of output. Line feeds and tabs stay as they are
// when `keepLineBreaks` is set. Everything else, backslashes included, is unchanged.
std::string escapeControlCharacters(std::string_view utf8, bool keepLineBreaks = false);

// Whether the stream is a terminal: a person types into it, or reads it as it comes.
bool isTerminal(std::FILE* stream);
// Whether standard output is a terminal (then record text is printed escaped); asked once.
bool stdoutIsTerminal();

// One line on the console (standard output), flushed at once; escaped when that is a terminal.
void consoleLog(std::string_view utf8Line);
void consoleLog(const QString& line);
// One line made of several UTF-8 pieces, written without joining them first.
void consoleLog(std::initializer_list<std::string_view> pieces);
// Turns the console lines off (or on again), for a command whose standard output is its answer.
void setConsoleLogEnabled(bool enabled);

} // namespace tarnwell::core
