#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

// A file that a test writes to and reads back, under a name of its own in the temporary folder,
// removed when the test is done. (std::tmpfile makes its file in the root of the current drive
// on Windows, which wine may refuse: it then gives no file at all.)
class CScratchFile
{
public:
    CScratchFile()
    {
        static std::atomic<unsigned> s_nNext{0};
        const std::string strName = "tarvold-test-" + std::to_string(std::random_device{}()) + "-" +
                                    std::to_string(s_nNext++);
        m_path = std::filesystem::temp_directory_path() / strName;
        m_pFile = std::fopen(m_path.string().c_str(), "w+b");
    }
    ~CScratchFile()
    {
        if (m_pFile != nullptr)
        {
            std::fclose(m_pFile);
        }
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    CScratchFile(const CScratchFile&) = delete;
    CScratchFile& operator=(const CScratchFile&) = delete;

    std::FILE* File() const { return m_pFile; }

    // Everything written to pFile so far (which stays open for more).
    static std::string ReadAll(std::FILE* pFile)
    {
        std::fflush(pFile);
        std::rewind(pFile);
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pFile)) > 0;)
        {
            text.append(buffer, n);
        }
        return text;
    }

private:
    std::filesystem::path m_path;
    std::FILE* m_pFile = nullptr;
};
