/*
 * Finds and loads the tests' data files. Relative names are placed under the compile-time
 * TARNWELL_TESTDATA_DIR, and JSON is parsed from the bytes read whole. REQUIRE_TESTDATA belongs
 * ahead of any reading, since a file that cannot be opened reads as empty bytes; its FAIL()
 * returns from the calling function, which must therefore return void.
 */
#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

// The public suites, kept in the tree under tests/data.
inline QString testdataPath(const char* relative)
{
    return QStringLiteral(TARNWELL_TESTDATA_DIR "/") + QString::fromUtf8(relative);
}

inline QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline tarnwell::core::Json readJsonFile(const QString& path)
{
    const QByteArray bytes = readFileBytes(path);
    // The view borrows the bytes without copying, so the array has to outlive this call.
    return tarnwell::core::parseJson(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Fails the calling test when a public suite's file is missing: every checkout carries them.
#define REQUIRE_TESTDATA(relative)                                                                           \
    do {                                                                                                     \
        if (!QFile::exists(testdataPath(relative))) {                                                        \
            FAIL() << "public test suite missing: " << testdataPath(relative).toStdString();                 \
        }                                                                                                    \
    } while (false)
