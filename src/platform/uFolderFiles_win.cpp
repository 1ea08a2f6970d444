#include "platform/uFolderFiles.h"

#include <QFile>

// Qt's iterator already lists through FindFirstFileEx with the times and sizes the
// listing carries.
bool WalkFolderFiles(const QString& AFolder, const TFolderFileFilter& AWanted,
                     const TFolderFileSink& ATake, QString& AError) {
    return WalkFolderFilesPortable(AFolder, AWanted, ATake, AError);
}

TFolderFileReader::~TFolderFileReader() = default;

TFolderFileReader::TResult TFolderFileReader::Read(const QString& APath, qint64 ASizeHint,
                                                   qint64 AMaxBytes, QByteArray& ABytes,
                                                   QString& AError) {
    Q_UNUSED(ASizeHint);
    ABytes.clear();
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly)) {
        AError = file.errorString();
        return TResult::CannotOpen;
    }
    // By the size first: read(AMaxBytes) would allocate that much for every small file.
    const qint64 size = file.size();
    if (size > AMaxBytes)
        return TResult::TooLarge;
    // One byte more than the size, to the end: a file that grew since is read whole.
    ABytes = file.read(size + 1);
    while (file.error() == QFileDevice::NoError && ABytes.size() <= AMaxBytes && !file.atEnd()) {
        const QByteArray more = file.read(AMaxBytes + 1 - ABytes.size());
        if (more.isEmpty())
            break;
        ABytes += more;
    }
    if (file.error() != QFileDevice::NoError) {
        AError = file.errorString();
        ABytes.clear();
        return TResult::CannotRead;
    }
    if (ABytes.size() > AMaxBytes) {
        ABytes.clear();
        return TResult::TooLarge;
    }
    return TResult::Read;
}
