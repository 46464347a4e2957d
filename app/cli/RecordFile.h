#pragma once

#include <memory>
#include <string>

// A file that text is appended to, each piece on the disk itself before Append returns: the
// station's record, which must survive a power cut. One file per platform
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
    // The file's first line (without its line end), "" for an empty file.
    std::string ReadFirstLine();
    // Writes all of the text at the end of the file, then has the system put it on the disk.
    // False with strError when either fails.
    bool Append(const std::string& strText, std::string& strError);
    void Close();

private:
    struct SImpl;
    std::unique_ptr<SImpl> m_pImpl;
};
