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
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly)) {
        AError = file.errorString();
        return TResult::CannotOpen;
    }
    // By the size first: read(AMaxBytes) would allocate that much for every small file.
    if (file.size() > AMaxBytes)
        return TResult::TooLarge;
    ABytes = file.read(AMaxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        AError = file.errorString();
        return TResult::CannotRead;
    }
    return ABytes.size() > AMaxBytes ? TResult::TooLarge : TResult::Read;
}
