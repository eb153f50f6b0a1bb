// The engine takes an upload as it arrives: the "file" field of a multipart body goes to disk
// piece by piece, however the body is cut into pieces.
#include "multipart_file_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include "test_main.h"

namespace {

// One part of a multipart body. The line break after the content belongs to the delimiter that
// follows, so it must not reach the file. A null fileName leaves the parameter out, as for an
// ordinary form field, while an empty one would still be written.
QByteArray part(const QByteArray &name, const QByteArray &fileName, const QByteArray &content)
{
    QByteArray out = "--bOuNdArY\r\nContent-Disposition: form-data; name=\"" + name + '"';
    if (!fileName.isNull())
        out += "; filename=\"" + fileName + '"';
    return out + "\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
}

// Since 31 is odd, i * 31 % 256 runs through all 256 byte values before repeating, so the content
// holds zeros, line breaks and dashes at known places.
QByteArray binary(int size)
{
    QByteArray out;
    for (int i = 0; i < size; ++i)
        out.append(char(i * 31 % 256));
    return out;
}

} // namespace

class TestEngineUpload : public QObject
{
    Q_OBJECT
private slots:
    void writesTheFileFieldAsItArrives_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("piece");
        QTest::addColumn<QByteArray>("content"); // null when the upload must be refused
        QTest::addColumn<QString>("name");
        const QByteArray audio = binary(70000);
        // The name on disk is not the client's: the stem becomes "source" and only the extension
        // is kept, in lower case.
        const QByteArray whole = part("file", "Трек 1.MP3", audio) + "--bOuNdArY--\r\n";
        QTest::newRow("one piece") << whole << int(whole.size()) << audio << QStringLiteral("source.mp3");
        // Every delimiter and header is split at every possible place.
        QTest::newRow("byte by byte") << whole << 1 << audio << QStringLiteral("source.mp3");
        QTest::newRow("pieces of 4093 bytes") << whole << 4093 << audio << QStringLiteral("source.mp3");
        // Everything but the whole delimiter, which content never holds.
        const QByteArray lookalike = "a\r\n--bOuNdAr\r\n-bOuNdArY--\r\n--BOUNDARY\r\n--bOuNdAr";
        QTest::newRow("content that resembles the boundary")
            << part("file", "a.wav", lookalike) + "--bOuNdArY--" << 3 << lookalike << QStringLiteral("source.wav");
        QTest::newRow("after another field, with a preamble")
            << "preamble\r\n" + part("note", {}, "hello") + part("file", "x.flac", audio) + "--bOuNdArY--\r\nepilogue"
            << 1000 << audio << QStringLiteral("source.flac");
        // Neither the folders in the name nor the odd extension reach the disk; the file is plain
        // "source".
        QTest::newRow("a name that is no plain extension")
            << part("file", "../../evil.sh;rm -rf", audio) + "--bOuNdArY--" << 5000 << audio << QStringLiteral("source");
        // Chopping two bytes removes the last line break, so the body stops right after the audio.
        // All content has arrived, yet without a delimiter its end is unknown and the upload must
        // be refused.
        QTest::newRow("no closing delimiter") << part("file", "a.wav", audio).chopped(2) << 5000 << QByteArray()
                                              << QString();
        QTest::newRow("no file field") << part("note", {}, "hello") + "--bOuNdArY--" << 7 << QByteArray() << QString();
        // A file of no bytes counts as a refusal, the same as no file field at all.
        QTest::newRow("an empty file") << part("file", "a.wav", "") + "--bOuNdArY--" << 7 << QByteArray() << QString();
        QTest::newRow("garbage after a delimiter") << "--bOuNdArYzz" + audio << 100 << QByteArray() << QString();
    }
    void writesTheFileFieldAsItArrives()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, piece);
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QTemporaryDir folder;
        // The header names the boundary without the two dashes that precede it in the body.
        MultipartFileWriter writer(MultipartFileWriter::boundaryOf("multipart/form-data; boundary=bOuNdArY"),
                                   folder.path());
        bool fed = true;
        // Feeding stops at the first refusal, and finish() is then not called. A refusal may thus
        // come from either call; the rows do not say which.
        for (qsizetype at = 0; at < body.size() && fed; at += piece)
            fed = writer.feed(QByteArrayView(body).sliced(at, qMin<qsizetype>(piece, body.size() - at)));
        const bool whole = fed && writer.finish();
        // Null, not merely empty, marks the rows that must be refused.
        QCOMPARE(whole, !content.isNull());
        if (content.isNull())
            return;
        QCOMPARE(writer.path(), QDir(folder.path()).filePath(name));
        QFile file(writer.path());
        // The writer is still alive here, so finish() itself must have put every byte on disk;
        // leaving that to the destructor would fail the comparison.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        // The upload must be the only file in the folder, with no temporary one left beside it.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{name});
    }

    void readsTheBoundaryOfTheContentType_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("boundary");
        QTest::newRow("plain") << QByteArray("multipart/form-data; boundary=abc") << QByteArray("abc");
        // The media type is matched without regard to case; the quotes go, but the space inside
        // them stays.
        QTest::newRow("quoted") << QByteArray("Multipart/Form-Data; boundary=\"a b\"") << QByteArray("a b");
        QTest::newRow("not multipart") << QByteArray("application/json; boundary=abc") << QByteArray();
        QTest::newRow("no boundary") << QByteArray("multipart/form-data") << QByteArray();
        // RFC 2046 allows a boundary of at most 70 characters, so 71 is the first length to be
        // refused.
        QTest::newRow("too long") << "multipart/form-data; boundary=" + QByteArray(71, 'x') << QByteArray();
    }
    void readsTheBoundaryOfTheContentType()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, boundary);
        QCOMPARE(MultipartFileWriter::boundaryOf(contentType), boundary);
    }
};

KV_TEST_GUILESS_MAIN(TestEngineUpload)
#include "tst_engine_upload.moc"
