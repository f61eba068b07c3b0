#pragma once

// Writes small release packages for tests: a gzip-compressed tar whose entries are given one by
// one, so a test can also write the odd entries a hostile package would carry.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

struct PackageEntry
{
    enum Kind { File, Directory, Link, HardLink };
    QByteArray path;
    Kind kind = File;
    QByteArray content; // a file's bytes, or a link's target
    int mode = 0644;
};

inline bool writePackage(const QString& path, const QList<PackageEntry>& entries)
{
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    bool ok = true;
    for (const PackageEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.constData());
        switch (e.kind) {
        case PackageEntry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, e.content.size());
            break;
        case PackageEntry::Directory:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case PackageEntry::Link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.constData());
            break;
        case PackageEntry::HardLink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.content.constData());
            break;
        }
        archive_entry_set_perm(entry, e.kind == PackageEntry::Directory ? 0755 : e.mode);
        ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
        if (ok && e.kind == PackageEntry::File && !e.content.isEmpty()) {
            ok = archive_write_data(a, e.content.constData(), e.content.size()) == e.content.size();
        }
        archive_entry_free(entry);
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// The text of a symbolic link as written, not resolved; empty when `path` is no link.
inline QString linkText(const QString& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QString::fromLocal8Bit(buffer, n);
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The smallest package that installs: a program that prints its version.
inline QList<PackageEntry> versionPackage(const QByteArray& version)
{
    return {
        {"bin", PackageEntry::Directory, {}, 0755},
        {"bin/tarnwick", PackageEntry::File, "#!/bin/sh\necho 'Tarnwick " + version + "'\n", 0755},
        {"lib", PackageEntry::Directory, {}, 0755},
        {"lib/libexample.so.1.0", PackageEntry::File, "library", 0644},
        {"lib/libexample.so.1", PackageEntry::Link, "libexample.so.1.0", 0777},
        {"share/tarnwick/notes.txt", PackageEntry::File, version, 0644},
    };
}

} // namespace testsupport
