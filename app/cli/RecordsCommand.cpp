#include "RecordsCommand.h"

#include "DefaultRecordPath.h"
#include "EntryText.h"
#include "FileRecordSource.h"
#include "NameBasedId.h"
#include "RecordFile.h"
#include "RecordSourceFactory.h"
#include "RecordsReport.h"
#include "ResultCode.h"
#include "TextEscape.h"

#include <algorithm>
#include <memory>

namespace
{
// Written out in pieces of about this size, each synced: an export of a million entries does not
// sync a million times, nor hold them all in memory.
constexpr std::size_t kExportPiece = 1u << 20;
// Entries handed to a database in one transaction.
constexpr std::size_t kImportBatch = 10000;

// The skipped lines of a file source, when it is one.
void SkippedOf(const cRecordSource& source, std::size_t& nSkipped,
               std::vector<std::string>& problems)
{
    if (const auto* pFile = dynamic_cast<const CFileRecordSource*>(&source))
    {
        nSkipped = pFile->GetSkipped();
        problems = pFile->GetProblems();
    }
}
} // namespace

CRecordsCommand::CRecordsCommand(SRecordsOptions options, std::FILE* pOut, std::FILE* pErr)
    : m_options(std::move(options))
    , m_pOut(pOut)
    , m_pErr(pErr)
{
}

int CRecordsCommand::Run()
{
    return m_options.strImport.empty() ? Report() : Import();
}

int CRecordsCommand::ReportUsageError(const std::string& strError, bool bJson, std::FILE* pOut,
                                      std::FILE* pErr)
{
    SRecordsOptions options;
    options.bJson = bJson;
    return CRecordsCommand(options, pOut, pErr)
        .Fail(kExitUsage, strError + "\nRun tarvold-cli --help for the options.");
}

int CRecordsCommand::Fail(int nExit, const std::string& strError)
{
    for (std::size_t nAt = 0; nAt < strError.size();)
    {
        const std::size_t nEnd = std::min(strError.find('\n', nAt), strError.size());
        std::fprintf(m_pErr, "%s%s\n", nAt == 0 ? "tarvold-cli: " : "",
                     EscapeUnprintable(strError.substr(nAt, nEnd - nAt)).c_str());
        nAt = nEnd + 1;
    }
    if (m_options.bJson)
    {
        std::fprintf(m_pOut, "{\"error\":%s,\"exit\":%d}\n", JsonString(strError).c_str(), nExit);
    }
    return nExit;
}

int CRecordsCommand::TellSkipped(std::size_t nSkipped, const std::vector<std::string>& problems)
{
    for (const std::string& strProblem : problems)
    {
        std::fprintf(m_pErr, "tarvold-cli: %s\n", EscapeUnprintable(strProblem).c_str());
    }
    if (nSkipped > problems.size())
    {
        std::fprintf(m_pErr, "tarvold-cli: and %zu more lines that hold no entry were skipped\n",
                     nSkipped - problems.size());
    }
    return nSkipped > 0 ? kExitRecordLinesSkipped : kExitComplete;
}

int CRecordsCommand::Report()
{
    std::string strError;
    const std::unique_ptr<cRecordSource> pSource = MakeRecordSource(m_options.strSource, strError);
    if (!pSource)
    {
        return Fail(NamesRecord(m_options.strSource) ? kExitFailure : kExitUsage,
                    "--records " + m_options.strSource + ": " + strError);
    }
    ERecordFormat format{};
    const bool bExport = !m_options.strExport.empty();
    CRecordFile exportFile;
    if (bExport)
    {
        LineFormatOf(m_options.strExport, format);
        if (!exportFile.Open(m_options.strExport, strError))
        {
            return Fail(kExitFailure, "--export " + m_options.strExport + ": " + strError);
        }
    }
    std::string strPiece = bExport && format == ERecordFormat::Csv
                               ? std::string(EntryCsvHeader()) + "\n"
                               : std::string();
    std::string strWriteError;
    std::size_t nExported = 0;
    const auto writePiece = [&] {
        if (strWriteError.empty() && !strPiece.empty() &&
            exportFile.Append(strPiece, strWriteError) != ERecordWrite::Synced)
        {
            strWriteError = m_options.strExport + ": " + strWriteError;
        }
        strPiece.clear();
    };
    CRecordsReport report;
    SUnitEntry copy;
    const bool bRead = pSource->ForEach(
        m_options.filter,
        [&](const SUnitEntry& entry) {
            report.Add(entry);
            if (!bExport)
            {
                return;
            }
            const SUnitEntry* pEntry = &entry;
            if (entry.strRecordId.empty())
            {
                // Exported with the id an import gives it, so that either way it is one entry.
                copy = entry;
                copy.strRecordId = NameBasedRecordId(entry);
                pEntry = &copy;
            }
            strPiece +=
                format == ERecordFormat::Csv ? EntryCsvRow(*pEntry) : EntryJsonLine(*pEntry);
            strPiece += '\n';
            ++nExported;
            if (strPiece.size() >= kExportPiece)
            {
                writePiece();
            }
        },
        strError);
    if (bExport)
    {
        writePiece();
    }
    if (!bRead || !strWriteError.empty())
    {
        if (bExport)
        {
            exportFile.Discard(); // half an export is none: made here, it goes again
        }
        return Fail(kExitFailure,
                    !bRead ? strError : strWriteError + "; the export is removed again");
    }
    exportFile.Close();
    std::size_t nSkipped = 0;
    std::vector<std::string> problems;
    SkippedOf(*pSource, nSkipped, problems);
    report.SetSkipped(nSkipped);
    const int nExit = TellSkipped(nSkipped, problems);
    if (m_options.bJson)
    {
        std::string strJson = report.FormatJson(pSource->GetName());
        if (bExport)
        {
            strJson.pop_back();
            strJson += ",\"exported\":" + std::to_string(nExported) +
                       ",\"export\":" + JsonString(m_options.strExport) + "}";
        }
        std::fprintf(m_pOut, "%s\n", strJson.c_str());
    }
    else
    {
        std::fputs(report.FormatText(pSource->GetName()).c_str(), m_pOut);
        if (bExport)
        {
            std::fprintf(m_pOut, "Exported: %zu entries to %s\n", nExported,
                         EscapeUnprintable(m_options.strExport).c_str());
        }
    }
    return nExit;
}

int CRecordsCommand::Import()
{
    std::string strError;
    const std::unique_ptr<cRecordSource> pSource = MakeRecordSource(m_options.strImport, strError);
    if (!pSource)
    {
        return Fail(kExitUsage, "--import " + m_options.strImport + ": " + strError);
    }
    std::string strTarget = m_options.strTarget;
    if (strTarget.empty())
    {
        strTarget = DefaultRecordPath(strError);
        if (strTarget.empty())
        {
            return Fail(kExitFailure, strError + " (or name the record with --log FILE.db)");
        }
    }
    const std::unique_ptr<cRecordImport> pTarget = MakeRecordImport(strTarget, strError);
    if (!pTarget)
    {
        return Fail(kExitUsage, "--log " + strTarget + ": " + strError);
    }
    if (!pTarget->Open(strError))
    {
        return Fail(kExitFailure, strError);
    }
    std::vector<SUnitEntry> batch;
    std::size_t nRead = 0;
    std::size_t nAdded = 0;
    std::string strImportError;
    const auto importBatch = [&] {
        std::size_t nNew = 0;
        if (strImportError.empty() && !batch.empty() &&
            !pTarget->Import(batch, nNew, strImportError))
        {
            strImportError = strImportError.empty() ? "the import failed" : strImportError;
        }
        nAdded += nNew;
        batch.clear();
    };
    const bool bRead = pSource->ForEach(
        m_options.filter,
        [&](const SUnitEntry& entry) {
            ++nRead;
            batch.push_back(entry);
            if (batch.back().strRecordId.empty())
            {
                batch.back().strRecordId = NameBasedRecordId(entry);
            }
            if (batch.size() >= kImportBatch)
            {
                importBatch();
            }
        },
        strError);
    if (bRead)
    {
        importBatch();
    }
    if (!bRead || !strImportError.empty())
    {
        return Fail(kExitFailure, (!bRead ? strError : strImportError) + " (" +
                                      std::to_string(nAdded) + " entries were imported before)");
    }
    std::size_t nSkipped = 0;
    std::vector<std::string> problems;
    SkippedOf(*pSource, nSkipped, problems);
    const int nExit = TellSkipped(nSkipped, problems);
    if (m_options.bJson)
    {
        std::fprintf(m_pOut,
                     "{\"import\":%s,\"into\":%s,\"entries\":%zu,\"added\":%zu,\"already\":%zu,"
                     "\"skipped_lines\":%zu}\n",
                     JsonString(pSource->GetName()).c_str(), JsonString(pTarget->GetName()).c_str(),
                     nRead, nAdded, nRead - nAdded, nSkipped);
    }
    else
    {
        std::fprintf(m_pOut, "%s: %zu entries read, %zu imported into %s, %zu there already\n",
                     EscapeUnprintable(pSource->GetName()).c_str(), nRead, nAdded,
                     EscapeUnprintable(pTarget->GetName()).c_str(), nRead - nAdded);
        if (nSkipped > 0)
        {
            std::fprintf(m_pOut,
                         "Skipped, holding no entry: %zu lines (named on the error stream)\n",
                         nSkipped);
        }
    }
    return nExit;
}
