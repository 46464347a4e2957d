#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A strict little JSON reader for checking the simulator's report: it accepts only valid JSON
// (RFC 8259) and gives back the values, so a test can both validate the text and read fields.
// \u escapes below 0x100 come back as that single byte (the report writes raw bytes that way).
struct SJsonValue
{
    enum class EType
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    };
    EType eType = EType::Null;
    bool bValue = false;
    double dValue = 0.0;
    std::string strValue;
    std::vector<SJsonValue> items;
    std::map<std::string, SJsonValue> members;

    const SJsonValue& operator[](const std::string& strKey) const;
    const SJsonValue& operator[](std::size_t nIndex) const;
};

// Null result with strError (and the offset) when the text is not valid JSON.
std::optional<SJsonValue> ParseJson(const std::string& strText, std::string& strError);
