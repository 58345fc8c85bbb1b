#pragma once

#include <QString>

#include <initializer_list>
#include <string_view>

// One line on the console (standard output), flushed at once.
void consoleLog(std::string_view utf8Line);
void consoleLog(const QString& line);
// One line made of several UTF-8 pieces, written without joining them first.
void consoleLog(std::initializer_list<std::string_view> pieces);
// Turns the console lines off (or on again), for a command whose standard output is its answer.
void setConsoleLogEnabled(bool enabled);
