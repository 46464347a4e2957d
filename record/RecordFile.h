#pragma once

#include <memory>
#include <string>

// What became of a piece of text given to the record's file.
enum class ERecordWrite
{
    Synced,     // in the file and on the disk itself
    NotWritten, // not in the file: it failed, and what went out of it was taken off again
    NotSynced,  // in the file, but the system could not say that it is on the disk, and it
                // could not be taken off either: it stays, and may not survive a power cut
};

// A file that text is appended to, each piece on the disk itself before Append returns: the
// station's record, which must survive a power cut. A piece is either all in the file or taken
// off it again, so that the file never keeps half an entry. One file per platform
// (RecordFile_posix.cpp, RecordFile_win32.cpp).
//
// Threading: one thread at a time.
class CRecordFile
{
public:
    CRecordFile();
    ~CRecordFile();
    CRecordFile(const CRecordFile&) = delete;
    CRecordFile& operator=(const CRecordFile&) = delete;

    // Opens the file for appending, made if it does not exist. False with strError (the OS's
    // words) when it cannot be.
    bool Open(const std::string& strPath, std::string& strError);
    // The file did not exist before Open made it.
    bool IsNew() const;
    // The file's first line (without its line end), "" for an empty file.
    std::string ReadFirstLine();
    // The file is empty, or its last byte is a line end (false: it ends in a line cut short).
    bool EndsInLineEnd();
    // Writes all of the text at the end of the file, then has the system put it on the disk;
    // strError says what failed when it is not Synced.
    ERecordWrite Append(const std::string& strText, std::string& strError);
    // Proves that the file takes more: a line end written and synced, then taken off again.
    bool Probe(std::string& strError);
    // Closes the file, and removes it when Open made it (a record refused before it took
    // anything leaves nothing behind).
    void Discard();
    void Close();

private:
    struct SImpl;
    std::unique_ptr<SImpl> m_pImpl;
};
