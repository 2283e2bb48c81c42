#pragma once
// A file's bytes as a test reads and writes them whole (a settings file to damage, a copy to
// compare).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace qm::test {

// The file's bytes; none when it cannot be read.
inline QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file holds `bytes` and nothing else.
inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace qm::test
