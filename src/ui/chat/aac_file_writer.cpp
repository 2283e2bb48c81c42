/*
 * Records through an encoder that lives in a library loaded at run time. The constructor looks up
 * the library's entry, opens the encoder and keeps it, and the other methods forward to it. What
 * the encoder throws while opening, writing or finishing leaves here as Error with the same text.
 */
#include "aac_file_writer.h"

#include "aac_encoder.h"
#include "base/error.h"
#include "own_libraries.h"

#include <stdexcept>

namespace qm {

namespace {

using AacOpen = AacEncoder *(*)(const char *, int, int);

// Loaded on the first recording and kept: the encoders' code lives in it.
AacOpen aacLibraryOpen(QString *failure)
{
    return reinterpret_cast<AacOpen>(ownLibraryEntry("libqm_aac.so", kAacOpenSymbol, failure));
}

[[noreturn]] void aacRethrow(const std::exception &error)
{
    throw Error(QString::fromUtf8(error.what()));
}

} // namespace

AacFileWriter::AacFileWriter(const QString &path, int rate, int bitRate)
{
    QString failure;
    const AacOpen open = aacLibraryOpen(&failure);
    if (!open)
        throw Error(QStringLiteral("the recording could not be written (%1)").arg(failure));
    try {
        _encoder.reset(open(path.toUtf8().constData(), rate, bitRate));
    } catch (const std::exception &error) {
        aacRethrow(error);
    }
}

// Defined here because the header only declares AacEncoder, and unique_ptr needs the complete type
// to delete it.
AacFileWriter::~AacFileWriter() = default;

double AacFileWriter::seconds() const
{
    return _encoder->seconds();
}

void AacFileWriter::write(const float *samples, std::size_t count)
{
    try {
        _encoder->write(samples, count);
    } catch (const std::exception &error) {
        aacRethrow(error);
    }
}

void AacFileWriter::finish()
{
    try {
        _encoder->finish();
    } catch (const std::exception &error) {
        aacRethrow(error);
    }
}

} // namespace qm
