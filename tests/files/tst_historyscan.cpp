// The saved-file history without a window: the name rules, the texts of the table, and
// the scan of real folders with links, odd entries and a folder that cannot be listed.
#include "files/uHistoryScan.h"
#include "platform/uFolderFiles.h"

#include "uHistoryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace HistoryScan;

namespace {

#ifdef Q_OS_UNIX
// The leading slash lets the name be appended straight to an encoded folder path. The byte 0xff
// occurs in no valid UTF-8, while the ending .txt is a listed one, so only the undecodable name
// can keep this file out of the result.
const QByteArray BadName = "/bad\xff.txt";

// Removes the file with the invalid name, which QTemporaryDir cannot reach by a QString.
struct TBadNameRemover {
    QString Folder;
    // Declare the remover after the QTemporaryDir it serves: locals are destroyed in reverse
    // order, so the file goes first and the folder can then be removed. The result of unlink is
    // ignored because the file may not exist, as when MakeTree gave up early.
    ~TBadNameRemover() { unlink((QFile::encodeName(Folder) + BadName).constData()); }
};

#endif

// A file holding ABytes, its folders made as needed.
bool WriteFile(const QString& APath, const QByteArray& ABytes) {
    QFile f(APath);
    // The folder has to exist before the open, and && stops at the first step that fails.
    // WriteOnly truncates, so an existing file is replaced. QFile closes when f leaves scope, so a
    // caller can read the bytes back at once.
    return QDir().mkpath(QFileInfo(APath).absolutePath()) && f.open(QIODevice::WriteOnly) &&
           f.write(ABytes) == ABytes.size();
}

} // namespace

// Tests the history from the pure rules up to the real scan. The table tests feed names, sizes and
// times to single functions. The scan tests build trees in temporary folders and compare what
// ScanFolder and ScanFolderPortable return with what was put there, and the reader tests do the
// same for file contents. They all rely on the time zone and default locale that initTestCase sets
// for the whole process. A fixture that cannot be built returns an empty list, which the callers
// check before they compare anything.
class TestHistoryScan : public QObject {
    Q_OBJECT

    // The walk's fixture: listed files at every depth, hidden ones, files that are not
    // listed, and the links and odd entries a real folder may hold. Returns the paths,
    // relative to the folder, of the files that must be listed.
    static QStringList MakeTree(const QString& AFolder, const QString& AOutside) {
        const QStringList listed{
            QStringLiteral("top.jpg"),
            QStringLiteral(".hidden.txt"),
            QStringLiteral(".txt"),
            QStringLiteral("a/pt1_x.png"),
            QStringLiteral("a/b/c/d/e/f/deep.pdf"),
            QStringLiteral(".hiddendir/inside.tif"),
            QStringLiteral("a/.h/12345_20240501_093015.TXT"),
            QStringLiteral("dir.jpg/file.webp"), // a folder whose name looks like a file
        };
        // Near misses: an extension cut short (.jp), one with a character too many (.txt2, .jpg_),
        // an empty one, and a hidden file whose only dot is its first character.
        const QStringList unlisted{
            QStringLiteral("memo.docx"),    QStringLiteral("scan.heic"),
            QStringLiteral("noext"),        QStringLiteral("trailing."),
            QStringLiteral("a/photo.jp"),   QStringLiteral("a/b/notes.txt2"),
            QStringLiteral("a/b/c/x.jpg_"), QStringLiteral(".hiddendir/.bashrc"),
        };
        for (const QString& p : listed + unlisted) {
            if (!MakeFile(AFolder + u'/' + p))
                return {};
        }
        // The outside file has a listed extension on purpose: if the walk followed the link out of
        // the folder, the file would turn up as an extra path. The empty folders must add nothing.
        if (!MakeFile(AOutside + QStringLiteral("/outside.jpg")) ||
            !QDir().mkpath(AFolder + QStringLiteral("/empty/folder")))
            return {};
        QStringList expected = listed;
#ifdef Q_OS_UNIX
        // Here ":" and "\\" are characters of a name, not separators.
        for (const QString& p :
             {QStringLiteral("a/pt12_a:b.jpg"), QStringLiteral("x\\pt5_y.jpg")}) {
            // "x\pt5_y.jpg" is one file in the top folder. A walk that took the backslash for a
            // separator would report the name "pt5_y.jpg" and read the number 5 from it.
            if (!MakeFile(AFolder + u'/' + p))
                return {};
            expected << p;
        }
        // The POSIX calls below take bytes, so the folder is encoded once here. A relative link
        // target counts from the link's own folder: ".." in a/b/up leads to a, and following it
        // would go round as a/b/up/b/up and so on.
        const QByteArray root = QFile::encodeName(AFolder);
        // A link back up (a loop) and a link out of the folder: neither is followed.
        if (symlink("..", (root + "/a/b/up").constData()) != 0 ||
            symlink(QFile::encodeName(AOutside).constData(), (root + "/out").constData()) != 0)
            return {};
        // A link to a listed file is listed; a link to nothing is passed over.
        if (symlink("top.jpg", (root + "/link.jpg").constData()) != 0 ||
            symlink("gone.jpg", (root + "/dangling.jpg").constData()) != 0)
            return {};
        // The scan test expects size 1 and time T0 of this entry too, so a link must report its
        // target's values. The link itself would have size 7 on Linux, the length of "top.jpg".
        expected << QStringLiteral("link.jpg");
        // A pipe is no file to open, whatever its name.
        if (mkfifo((root + "/pipe.txt").constData(), 0600) != 0)
            return {};
#ifdef Q_OS_LINUX
        // A name that is not valid UTF-8 cannot be opened by its decoded path.
        const int fd = open((root + BadName).constData(), O_CREAT | O_WRONLY, 0600);
        // A file system that refuses such a name fails the fixture here, so the case cannot be
        // skipped unnoticed.
        if (fd < 0)
            return {};
        // The file stays on disk but is not added to the expected paths.
        close(fd);
#endif
#endif
        // RelativePaths sorts in the same way, so the comparison does not depend on the order in
        // which the walk meets the files.
        expected.sort();
        return expected;
    }

    // AFolder must come without a trailing separator, because the cut is its length plus one. With
    // "/tmp/x" the path "/tmp/x/a/b.jpg" is cut at 7 and leaves "a/b.jpg".
    static QStringList RelativePaths(const QString& AFolder, const QList<TFileEntry>& AEntries) {
        QStringList paths;
        for (const TFileEntry& e : AEntries)
            paths << e.Path.mid(AFolder.size() + 1);
        paths.sort();
        return paths;
    }

private Q_SLOTS:
    void initTestCase() {
#ifdef Q_OS_UNIX
        // A zone with summer time, away from UTC, so that a wrong offset shows.
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library take up the new TZ. In this zone 09:30 is 07:30 UTC in May but 08:30
        // UTC in January, which the sorting test relies on.
        tzset();
#endif
        // The texts below are those of Japanese regional settings.
        QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    }

    // ---- name rules

    void nameRules_data() {
        QTest::addColumn<QString>("name");
        // A string and not a number, so that leading zeros survive: "pt00123_..." must give
        // "00123".
        QTest::addColumn<QString>("karteNo");
        QTest::addColumn<QString>("kind"); // empty: not listed

        // The examples of the rules.
        QTest::newRow("pt prefix, image") << "pt12345_IMG_0001.jpg"
                                          << "12345"
                                          << "画像";
        QTest::newRow("PT prefix, pdf") << "PT7_scan.pdf"
                                        << "7"
                                        << "PDF";
        QTest::newRow("pt prefix, lab result") << "pt00123_OCR_検査_20240501_093015.txt"
                                               << "00123"
                                               << "検査";
        // The digits run to the first underscore and give 12345. Then the kind word goes together
        // with its underscore, and what is left starts with 20240501_093015: eight digits, an
        // underscore and six digits.
        QTest::newRow("lab result") << "12345_検査_20240501_093015.txt"
                                    << "12345"
                                    << "検査";
        QTest::newRow("prescription result") << "12345_処方_20240501_093015.txt"
                                             << "12345"
                                             << "処方";
        QTest::newRow("plain result") << "12345_20240501_093015.txt"
                                      << "12345"
                                      << "テキスト";
        // The name starts neither with pt nor with a digit, so there is no number to read. The
        // kind does not depend on that and is still found.
        QTest::newRow("result without number") << "OCR_検査_20240501_093015.txt"
                                               << ""
                                               << "検査";
        // Leading digits alone prove nothing; they count only when a result stamp follows.
        QTest::newRow("number without stamp") << "12345_photo.jpg"
                                              << ""
                                              << "画像";
        // The date part 2024051 has seven digits, so the underscore stands where the eighth digit
        // is due.
        QTest::newRow("stamp one digit short") << "12345_2024051_093015.txt"
                                               << ""
                                               << "テキスト";
        QTest::newRow("pt then underscore") << "pt_123.jpg"
                                            << ""
                                            << "画像";
        QTest::newRow("pt number without underscore") << "pt123.jpg"
                                                      << ""
                                                      << "画像";
        // The kind word counts only with an underscore before it, so at the very start of a name
        // it is ordinary text.
        QTest::newRow("kind word without underscore before") << "検査_memo.txt"
                                                             << ""
                                                             << "テキスト";
        // An empty kind is what keeps a file out of the list.
        QTest::newRow("heic is not listed") << "scan.heic"
                                            << ""
                                            << "";

        // The pt prefix ignores ASCII case only, and needs an ASCII digit third.
        QTest::newRow("Pt") << "Pt42_a.png"
                            << "42"
                            << "画像";
        QTest::newRow("pT") << "pT42_a.gif"
                            << "42"
                            << "画像";
        QTest::newRow("pt, anything after the underscore") << "pt12_.jpg"
                                                           << "12"
                                                           << "画像";
        QTest::newRow("pt, then letters") << "ptx1_a.jpg"
                                          << ""
                                          << "画像";
        QTest::newRow("pt alone") << "pt.jpg"
                                  << ""
                                  << "画像";
        QTest::newRow("full-width pt") << "ｐｔ12_a.jpg"
                                       << ""
                                       << "画像";
        // QChar::isDigit is true for full-width digits as well, so a reader built on it would
        // return a number here.
        QTest::newRow("full-width digits after pt") << "pt１２３_a.jpg"
                                                    << ""
                                                    << "画像";
        QTest::newRow("full-width number") << "１２３_20240501_093015.txt"
                                           << ""
                                           << "テキスト";
        // The run of ASCII digits stops after 12, and the next character is not the underscore
        // that must follow.
        QTest::newRow("full-width digit ends the run") << "12３_20240501_093015.txt"
                                                       << ""
                                                       << "テキスト";
        QTest::newRow("full-width digit in the stamp") << "12345_20240501_０93015.txt"
                                                       << ""
                                                       << "テキスト";
        // The name ends inside the digit run, so the search for the underscore must stop at the
        // end of the string. The next row does the same after a pt prefix.
        QTest::newRow("run reaches the end") << "12345"
                                             << ""
                                             << "";
        QTest::newRow("pt run reaches the end") << "pt12"
                                                << ""
                                                << "";
        // The number and the kind are read independently: a name that is not listed can still have
        // a number.
        QTest::newRow("pt, not listed, number still read") << "pt12_x"
                                                           << "12"
                                                           << "";

        // The result stamp: one kind word removed, then yyyymmdd_hhnnss, anything after.
        QTest::newRow("stamp then anything") << "1_20240501_093015_extra.jpg"
                                             << "1"
                                             << "画像";
        // After "12_" exactly 15 characters remain, so the stamp ends with the name. A length
        // check that asked for one more would lose this number.
        QTest::newRow("stamp exactly 15 characters") << "12_20240501_093015"
                                                     << "12"
                                                     << "";
        QTest::newRow("stamp with a dash") << "12345_20240501-093015.txt"
                                           << ""
                                           << "テキスト";
        // The sixth place of the time holds the dot of the extension, not a digit.
        QTest::newRow("stamp time short") << "12345_20240501_09301.txt"
                                          << ""
                                          << "テキスト";
        // The word is removed only together with the underscore after it. Without one, the rest
        // starts with the word and not with a date. The kind needs only the underscore before the
        // word.
        QTest::newRow("kind word without its underscore") << "12345_検査20240501_093015.txt"
                                                          << ""
                                                          << "検査";
        // Just one kind word is removed, so the second one stands where the date should start and
        // no number is read.
        QTest::newRow("two kind words") << "12345_検査_処方_20240501_093015.txt"
                                        << ""
                                        << "検査";
        // The order in the name does not decide the kind: 検査 wins although 処方 comes first.
        QTest::newRow("lab after prescription, lab wins the kind")
            << "12345_処方_検査_20240501_093015.txt"
            << ""
            << "検査";
        QTest::newRow("same kind word twice") << "12345_検査_検査_20240501_093015.txt"
                                              << ""
                                              << "検査";

        // Extensions: the last dot on, ASCII case folded, exact entries of the list.
        QTest::newRow("capital PDF") << "SCAN.PDF"
                                     << ""
                                     << "PDF";
        QTest::newRow("capitals keep the lab kind") << "REPORT_検査.TXT"
                                                    << ""
                                                    << "検査";
        QTest::newRow("pt capitals, lab kind") << "PT12_OCR_検査_20240501_093015.TXT"
                                               << "12"
                                               << "検査";
        // Nothing is required after the kind word here, unlike in the number rule, which wants an
        // underscore there.
        QTest::newRow("prescription anywhere in the name") << "a_処方x.txt"
                                                           << ""
                                                           << "処方";
        // The last dot makes "_検査" the extension. It is not .txt, so the word is not even
        // considered.
        QTest::newRow("kind word in the extension is no txt") << "a._検査"
                                                              << ""
                                                              << "";
        // A dot in the first place starts an extension too, so this hidden file is listed.
        QTest::newRow("only an extension") << ".txt"
                                           << ""
                                           << "テキスト";
        QTest::newRow("last extension counts") << "memo.txt.jpg"
                                               << ""
                                               << "画像";
        QTest::newRow("last extension counts, txt") << "photo.jpg.txt"
                                                    << ""
                                                    << "テキスト";
        QTest::newRow("jpeg") << "a.JPEG"
                              << ""
                              << "画像";
        QTest::newRow("tif") << "a.tif"
                             << ""
                             << "画像";
        QTest::newRow("tiff") << "a.Tiff"
                              << ""
                              << "画像";
        QTest::newRow("webp") << "a.webp"
                              << ""
                              << "画像";
        QTest::newRow("bmp") << "a.bmp"
                             << ""
                             << "画像";
        QTest::newRow("png") << "a.png"
                             << ""
                             << "画像";
        QTest::newRow("gif") << "a.gif"
                             << ""
                             << "画像";
        // Extensions must match whole. A search for part of the text would find .jp inside .jpg.
        QTest::newRow("jp is no jpg") << "a.jp"
                                      << ""
                                      << "";
        QTest::newRow("txt2 is no txt") << "a.txt2"
                                        << ""
                                        << "";
        QTest::newRow("two listed extensions in one") << "a.jpg;.png"
                                                      << ""
                                                      << "画像";
        // The extension here is ".jpg;", separator included. If the list were searched as one
        // joined text, this would pass as an entry.
        QTest::newRow("list separator after it") << "a.jpg;"
                                                 << ""
                                                 << "";
        QTest::newRow("no dot") << "README"
                                << ""
                                << "";
        // The extension is the dot alone, which must match nothing although every listed extension
        // starts with one.
        QTest::newRow("trailing dot") << "a."
                                      << ""
                                      << "";
        QTest::newRow("full-width dot") << "a．txt"
                                        << ""
                                        << "";
    }
    void nameRules() {
        QFETCH(QString, name);
        QFETCH(QString, karteNo);
        QFETCH(QString, kind);
        QCOMPARE(KarteNoOf(name), karteNo);
        // Both functions get the bare name, so the rows need no files on disk.
        QCOMPARE(KindOf(name), kind);
    }

    // ---- texts of the table

    void sizeText_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        const QLocale ja(QLocale::Japanese, QLocale::Japan);
        const QLocale de(QLocale::German, QLocale::Germany);
        // A size of -1 stands for one that could not be read, and is shown like an empty file.
        QTest::newRow("unreadable") << qint64(-1) << ja << "0 KB";
        QTest::newRow("0 bytes") << qint64(0) << ja << "0 KB";
        QTest::newRow("1 byte") << qint64(1) << ja << "1 KB";
        QTest::newRow("1024 bytes") << qint64(1024) << ja << "1 KB";
        // Sizes round up to whole KB: 1024 bytes are 1 KB and one byte more makes 2. This is also
        // why a single byte shows as 1 KB and not 0.
        QTest::newRow("1025 bytes") << qint64(1025) << ja << "2 KB";
        QTest::newRow("999 KB") << qint64(999 * 1024) << ja << "999 KB";
        QTest::newRow("1000 KB") << qint64(1000 * 1024) << ja << "1,000 KB";
        QTest::newRow("10 MB") << qint64(10485760) << ja << "10,240 KB";
        QTest::newRow("10 MB, German") << qint64(10485760) << de << "10.240 KB";
        // 2^40 + 1 bytes round up to 2^30 + 1 KB, far beyond what a 32-bit byte count can hold.
        QTest::newRow("a terabyte and a byte") << qint64(1099511627777) << ja << "1,073,741,825 KB";
        // 2^63 - 1 bytes round up to 2^53 KB. Rounding by adding 1023 before the division would
        // overflow qint64 here.
        QTest::newRow("largest size")
            << std::numeric_limits<qint64>::max() << ja << "9,007,199,254,740,992 KB";
    }
    void sizeText() {
        QFETCH(qint64, size);
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        // The format is built from the row's locale and not from the default one, so the German
        // row gets its dots while the process runs with Japanese settings.
        QCOMPARE(SizeText(size, TRegionalFormat::FromLocale(locale)), text);
    }

    void dateText_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        // One millisecond before 21:06, so a text that rounded instead of cutting off the seconds
        // would show the wrong minute. The day 9 also shows the padding to two digits.
        const QDateTime evening(QDate(2031, 12, 9), QTime(21, 5, 59, 999));
        QTest::newRow("Japanese") << QLocale(QLocale::Japanese, QLocale::Japan) << T0
                                  << "2024/05/01 09:30";
        QTest::newRow("24-hour clock, seconds dropped")
            << QLocale(QLocale::Japanese, QLocale::Japan) << evening << "2031/12/09 21:05";
        // Only the separator comes from the locale. The order stays year, month, day, although
        // German dates put the day first.
        QTest::newRow("German dots")
            << QLocale(QLocale::German, QLocale::Germany) << T0 << "2024.05.01 09:30";
        QTest::newRow("Swedish dashes")
            << QLocale(QLocale::Swedish, QLocale::Sweden) << T0 << "2024-05-01 09:30";
        // The time separator follows the locale as well, separately from the one in the date.
        QTest::newRow("Finnish time dot")
            << QLocale(QLocale::Finnish, QLocale::Finland) << evening << "2031.12.09 21.05";
        QTest::newRow("US, 12-hour format still 24-hour here")
            << QLocale(QLocale::English, QLocale::UnitedStates) << evening << "2031/12/09 21:05";
        // A year of three digits is padded, giving 0987.
        QTest::newRow("year below 1000 keeps four digits")
            << QLocale(QLocale::Japanese, QLocale::Japan)
            << QDateTime(QDate(987, 6, 5), QTime(4, 3)) << "0987/06/05 04:03";
    }
    void dateText() {
        QFETCH(QLocale, locale);
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(DateText(time, TRegionalFormat::FromLocale(locale)), text);
    }

    // ---- the scan

    void scanListsTheWholeTree() {
        // The link target lives in a temporary folder of its own, so that a link to it really
        // leaves the scanned tree.
        QTemporaryDir dir, outside;
#ifdef Q_OS_UNIX
        const TBadNameRemover remover{dir.path()};
#endif
        const QStringList expected = MakeTree(dir.path(), outside.path());
        // MakeTree returns an empty list when a step failed. Stopping here tells a broken fixture
        // from a scan that misses files.
        QVERIFY(!expected.isEmpty());
        QList<TFileEntry> entries;
        QString error;
        QVERIFY(ScanFolder(dir.path(), entries, error));
        QCOMPARE(RelativePaths(dir.path(), entries), expected);
        for (const TFileEntry& e : entries) {
            // Listed by their own name; the folder part only leads to them.
            QCOMPARE(e.Name, QFileInfo(e.Path).fileName());
            QVERIFY(e.Path.startsWith(dir.path() + u'/'));
            QCOMPARE(e.Kind, KindOf(e.Name));
            QCOMPARE(e.KarteNo, KarteNoOf(e.Name));
            // MakeFile without further arguments gives T0 and one byte, so these two checks hold
            // for the linked file as well.
            QCOMPARE(e.Modified, T0);
            QCOMPARE(e.Size, qint64(1));
            // isFile follows links: link.jpg passes, while a pipe or a dangling link would fail.
            QVERIFY(QFileInfo(e.Path).isFile());
        }
    }

    void scanPathKeepsTheFolderAsGiven_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("plain") << "";
        QTest::newRow("trailing separator") << "/";
        QTest::newRow("dot segment") << "/.";
    }
    void scanPathKeepsTheFolderAsGiven() {
        QFETCH(QString, suffix);
        QTemporaryDir dir;
        QVERIFY(MakeFile(dir.filePath(QStringLiteral("sub/pt1_a.jpg"))));
        // The folder is handed over exactly like this, unnormalised, and each path must begin with
        // the same text.
        const QString folder = dir.path() + suffix;
        QList<TFileEntry> entries;
        QString error;
        QVERIFY(ScanFolder(folder, entries, error));
        QCOMPARE(entries.size(), 1);
        // A separator is added only where the folder does not end in one. "/tmp/x/" gives
        // "/tmp/x/sub/pt1_a.jpg", and "/tmp/x/." gives "/tmp/x/./sub/pt1_a.jpg" with its dot kept.
        const QString sep = folder.endsWith(u'/') ? QString() : QStringLiteral("/");
        QCOMPARE(entries[0].Path, folder + sep + QStringLiteral("sub/pt1_a.jpg"));
    }

    // Files read whole after the walk listed them: the size the walk saw is only a hint,
    // and nothing beyond the limit is ever kept.
    void readerReadsWholeFiles_data() {
        QTest::addColumn<QString>("entry"); // "file", "missing", "folder", "pipe"
        QTest::addColumn<int>("size");
        QTest::addColumn<qint64>("hint");
        QTest::addColumn<int>("result");
        using R = TFolderFileReader::TResult;
        QTest::newRow("small, as listed") << "file" << 300 << qint64(300) << int(R::Read);
        QTest::newRow("empty") << "file" << 0 << qint64(0) << int(R::Read);
        // The hint says 10 bytes but the file has 50000, so the reader must go on until the end of
        // the file and not stop at the hint.
        QTest::newRow("grew since the walk") << "file" << 50000 << qint64(10) << int(R::Read);
        // The opposite case: room may be made for 50000 bytes, but the result must be exactly the
        // 10 that were there.
        QTest::newRow("shrank since the walk") << "file" << 10 << qint64(50000) << int(R::Read);
        QTest::newRow("size unknown") << "file" << 5000 << qint64(-1) << int(R::Read);
        // The limit itself is still allowed; 65537 bytes in the next row are one too many.
        QTest::newRow("at the limit") << "file" << 65536 << qint64(65536) << int(R::Read);
        // The hint of 100 is far below the limit, so a check on the hint alone would let this file
        // through. The bytes actually found must decide.
        QTest::newRow("over the limit") << "file" << 65537 << qint64(100) << int(R::TooLarge);
        QTest::newRow("over the limit, as listed")
            << "file" << 200000 << qint64(200000) << int(R::TooLarge);
        QTest::newRow("gone") << "missing" << 0 << qint64(10) << int(R::CannotOpen);
#ifdef Q_OS_WIN
        QTest::newRow("became a folder") << "folder" << 0 << qint64(10) << int(R::CannotOpen);
#else
        // POSIX lets a folder be opened for reading and fails only at the read itself, while on
        // Windows the open already fails. Hence the two results.
        QTest::newRow("became a folder") << "folder" << 0 << qint64(10) << int(R::CannotRead);
#endif
#ifdef Q_OS_UNIX
        // Without a writer a pipe would hold a blocking open for ever.
        QTest::newRow("became a pipe") << "pipe" << 0 << qint64(10) << int(R::Read);
#endif
    }
    void readerReadsWholeFiles() {
        QFETCH(QString, entry);
        QFETCH(int, size);
        QFETCH(qint64, hint);
        QFETCH(int, result);
        constexpr qint64 limit = 65536;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("12345_検査_20240101_090000.txt"));
        QByteArray bytes(size, Qt::Uninitialized);
        // The letters repeat every 26 bytes, which does not divide the usual block sizes. A block
        // put 4096 bytes off would be shifted by 14 letters, so a lost, doubled or misplaced block
        // shows in the comparison.
        for (int i = 0; i < size; ++i)
            bytes[i] = char('a' + i % 26);
        // For "missing" no branch applies and nothing is created.
        if (entry == u"file")
            QVERIFY(WriteFile(path, bytes));
        else if (entry == u"folder")
            QVERIFY(QDir().mkpath(path));
#ifdef Q_OS_UNIX
        else if (entry == u"pipe")
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
        TFolderFileReader reader;
        // The buffer starts filled, so a successful read must replace its content and not append,
        // and a failed one must clear it.
        QByteArray read = "left from before";
        QString error;
        QCOMPARE(int(reader.Read(path, hint, limit, read, error)), result);
        if (result == int(TFolderFileReader::TResult::Read)) {
            // For the pipe both sides are empty: without a writer, the read meets the end at once.
            QCOMPARE(read, bytes);
        } else {
            QVERIFY(read.isEmpty());
            // TooLarge is told by the result alone and leaves the error text empty; the other
            // failures must supply one.
            QCOMPARE(error.isEmpty(), result == int(TFolderFileReader::TResult::TooLarge));
        }
    }

    // One reader keeps a folder open between files; another folder, or the same one
    // emptied and filled again, reads as it is now.
    void readerFollowsFolders() {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a/x.txt"));
        const QString b = dir.filePath(QStringLiteral("b/x.txt"));
        QVERIFY(WriteFile(a, "first"));
        QVERIFY(WriteFile(b, "second"));
        TFolderFileReader reader;
        QByteArray read;
        QString error;
        // Folds result and content into one value. A failure becomes its error text in
        // parentheses, which cannot equal any of the contents written here.
        const auto readBack = [&](const QString& APath) {
            return reader.Read(APath, 10, 1000, read, error) == TFolderFileReader::TResult::Read
                       ? read
                       : QByteArray("(" + error.toUtf8() + ")");
        };
        // Both files are called x.txt, so a reader that stayed in the folder it had open would
        // return the other file's content. The third read checks the way back to the first folder.
        QCOMPARE(readBack(a), QByteArray("first"));
        QCOMPARE(readBack(b), QByteArray("second"));
        QCOMPARE(readBack(a), QByteArray("first"));
        QVERIFY(QFile::remove(a));
        QVERIFY(readBack(a).startsWith('('));
        QVERIFY(WriteFile(a, "again"));
        // The folder stayed while its only file was removed and made again, so neither the old
        // content nor the earlier failure may be remembered.
        QCOMPARE(readBack(a), QByteArray("again"));
        // A folder that went: the next file of another folder still reads.
        QVERIFY(QDir(dir.filePath(QStringLiteral("a"))).removeRecursively());
        QVERIFY(readBack(a).startsWith('('));
        // The failed read just before must not leave the reader stuck on the vanished folder.
        QCOMPARE(readBack(b), QByteArray("second"));
    }

    void portableWalkFindsTheSame() {
        QTemporaryDir dir, outside;
#ifdef Q_OS_UNIX
        const TBadNameRemover remover{dir.path()};
#endif
        QVERIFY(!MakeTree(dir.path(), outside.path()).isEmpty());
        // Takes the list by value, so that the callers' lists keep their own order. Each entry
        // becomes one line of text, and sorting by path, which is unique, makes the two results
        // comparable line by line.
        const auto byPath = [](QList<TFileEntry> AEntries) {
            std::sort(AEntries.begin(), AEntries.end(),
                      [](const TFileEntry& A, const TFileEntry& B) { return A.Path < B.Path; });
            QStringList rows;
            for (const TFileEntry& e : AEntries)
                rows << QStringLiteral("%1|%2|%3|%4|%5|%6")
                            .arg(e.Path, e.Name, e.KarteNo, e.Kind,
                                 QString::number(e.Modified.toMSecsSinceEpoch()),
                                 QString::number(e.Size));
            return rows;
        };
        QList<TFileEntry> native, portable;
        QString error;
        QVERIFY(ScanFolder(dir.path(), native, error));
        QVERIFY(ScanFolderPortable(dir.path(), portable, error));
        // Equal rows also mean equal lengths, so the loop below can index both lists with one
        // counter.
        QCOMPARE(byPath(portable), byPath(native));
        // Local wall-clock time in both.
        for (qsizetype i = 0; i < native.size(); ++i) {
            // The rows compare instants in milliseconds since the epoch, and two equal instants
            // can still show different clock times. Every file in the tree has time T0, so the two
            // lists need not be in the same order here.
            QCOMPARE(native[i].Modified.date(), T0.date());
            QCOMPARE(native[i].Modified.time(), T0.time());
            QCOMPARE(portable[i].Modified.time(), T0.time());
        }
    }

    void scanSortsNewestFirstThenByName() {
        QTemporaryDir dir;
        const QString f = dir.path();
        // Equal times by name with ASCII letters folded to lower case: "_" (U+005F) sorts
        // before the letters, "." before the digits.
        QVERIFY(MakeFile(f + QStringLiteral("/b.jpg")));
        QVERIFY(MakeFile(f + QStringLiteral("/C.jpg")));
        // It lies in a subfolder but sorts between the others as "a.jpg": the name counts, not the
        // path.
        QVERIFY(MakeFile(f + QStringLiteral("/sub/A.jpg")));
        QVERIFY(MakeFile(f + QStringLiteral("/a1.jpg")));
        QVERIFY(MakeFile(f + QStringLiteral("/_x.jpg")));
        QVERIFY(MakeFile(f + QStringLiteral("/Ä.jpg"))); // not folded: after every ASCII name
        // A single millisecond must outrank the name, which would otherwise put this file near the
        // end. Times cut to whole seconds would tie and fail.
        QVERIFY(MakeFile(f + QStringLiteral("/z_newer.jpg"), 1, T0.addMSecs(1)));
        QVERIFY(MakeFile(f + QStringLiteral("/zz_newest.pdf"), 1, T0.addDays(3)));
        // In winter: another offset from UTC than the rest.
        const QDateTime winter = T0.addMonths(-4);
        // By name this file would come near the front, so only its time can put it last.
        QVERIFY(MakeFile(f + QStringLiteral("/a_oldest.txt"), 1, winter));
        QList<TFileEntry> entries;
        QString error;
        QVERIFY(ScanFolder(f, entries, error));
        QCOMPARE(Names(entries),
                 (QStringList{"zz_newest.pdf", "z_newer.jpg", "_x.jpg", "A.jpg", "a1.jpg", "b.jpg",
                              "C.jpg", "Ä.jpg", "a_oldest.txt"}));
        // The same instants, as local wall-clock times to the millisecond.
        QCOMPARE(entries[0].Modified, T0.addDays(3));
        QCOMPARE(entries[1].Modified, T0.addMSecs(1));
        QCOMPARE(entries[1].Modified.time(), T0.time().addMSecs(1));
        QCOMPARE(entries[8].Modified, winter);
        // T0 is 1 May 2024, so four months back is 1 January.
        QCOMPARE(entries[8].Modified.date(), QDate(2024, 1, 1));
        // The clock time stays 09:30 only when the offset of that date is used. With the summer
        // offset of May, the same instant would show as 10:30.
        QCOMPARE(entries[8].Modified.time(), T0.time());
        // A default TRegionalFormat writes slashes and a colon, whatever the locale.
        QCOMPARE(DateText(entries[8].Modified, TRegionalFormat{}),
                 QStringLiteral("2024/01/01 09:30"));
    }

    // A year of files: the newest 5000 are kept, whatever order the walk meets them in,
    // and the scan says how many older ones it left out.
    void scanKeepsTheNewest5000() {
        QTemporaryDir dir;
        // One hundred files per folder make 51 folders, d0 to d50.
        for (int i = 0; i < 5100; ++i) {
            // The newest files sit in the last folders the walk is likely to meet.
            const QString path = dir.path() + QStringLiteral("/d%1/pt%2_x.jpg").arg(i / 100).arg(i);
            // All times differ by at least a second, so there are no ties at the cut and exactly
            // the files 0 to 99 must go.
            QVERIFY(MakeFile(path, 1, T0.addSecs(i)));
        }
        for (const bool fast : {true, false}) {
            QList<TFileEntry> entries;
            QString error;
            // Starts at a value no scan can report, so a count that was not written shows up. The
            // list is also new for each walk.
            qsizetype leftOut = -1;
            QVERIFY(fast ? ScanFolder(dir.path(), entries, error, &leftOut)
                         : ScanFolderPortable(dir.path(), entries, error, &leftOut));
            QCOMPARE(entries.size(), 5000);
            QCOMPARE(leftOut, qsizetype(100));
            QCOMPARE(entries.first().Modified, T0.addSecs(5099));
            // Files 100 to 5099 remain, 5000 in all, with the newest first. Checking both ends
            // proves that the oldest were dropped and not just the last ones met.
            QCOMPARE(entries.last().Modified, T0.addSecs(100));
        }
        QList<TFileEntry> few;
        QString error;
        qsizetype leftOut = -1;
        // Folder d7 holds the files 700 to 799, well under the limit. The count must then be set
        // to 0 and not left at -1.
        QVERIFY(ScanFolder(dir.filePath(QStringLiteral("d7")), few, error, &leftOut));
        QCOMPARE(few.size(), 100);
        QCOMPARE(leftOut, qsizetype(0));
    }

#ifdef Q_OS_LINUX
    void folderThatCannotBeListed() {
        QTemporaryDir dir;
        QVERIFY(MakeFile(dir.filePath(QStringLiteral("pt1_a.jpg"))));
        // The text for "too many open files" is fetched before the limit applies, and the scan
        // must report exactly this system message.
        const QString systemText = QString::fromLocal8Bit(std::strerror(EMFILE));
        // One entry is put in beforehand, so the last check proves that a failed scan empties the
        // list.
        QList<TFileEntry> entries{TFileEntry {}};
        QString error;
        bool listed = true;
        {
            const TNoMoreFiles limit;
            // The result is kept in a variable and checked after the block, so that the limit
            // covers the scan alone and not the reporting of a failed check.
            listed = ScanFolder(dir.path(), entries, error);
        }
        QVERIFY(!listed);
        QCOMPARE(error, systemText);
        QVERIFY(entries.isEmpty());
    }
#endif
};

QTEST_MAIN(TestHistoryScan)
#include "tst_historyscan.moc"
