#include "catalogue/function_dao.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace orvik {

namespace {

// One row of RDB$FUNCTION_ARGUMENTS as the statement gives it.
struct TArgument {
    int Position = 0;
    int Mechanism = 0;
    int Type = 0;
    int SubType = 0;
    int Scale = 0;
    int Precision = 0;
    int CharacterLength = 0;
    std::string CharacterSet;  // empty: none recorded
};

// Catalogue codes of the data types and of the ways an argument is passed.
enum : int {
    kSmallint = 7, kInteger = 8, kQuad = 9, kFloat = 10, kDFloat = 11, kDate = 12, kTime = 13, kChar = 14,
    kBigint = 16, kBoolean = 23, kDouble = 27, kTimestamp = 35, kVarchar = 37, kCstring = 40, kBlob = 261,
};
enum : int { kByValue = 0, kByReference = 1, kByDescriptor = 2, kBlobStruct = 3, kScalarArray = 4, kWithNull = 5 };

[[noreturn]] void Unsupported(const std::string& AFunction, const TArgument& AArgument, std::string_view AWhat,
                              int AValue) {
    throw std::runtime_error(fmt::format(
        "External function {}: argument {} has the {} {}, which no declaration can give; the function is not "
        "converted.",
        AFunction, AArgument.Position, AWhat, AValue));
}

// The argument's type as a declaration writes it.
std::string TypeText(const std::string& AFunction, const TArgument& A) {
    auto withCharacterSet = [&](std::string AText) {
        return A.CharacterSet.empty() ? AText : AText + " CHARACTER SET " + A.CharacterSet;
    };
    auto exact = [&](std::string_view AInteger, int ADefaultPrecision) {
        if (A.SubType == 0 && A.Scale == 0) return std::string(AInteger);
        const int precision = A.Precision > 0 ? A.Precision : ADefaultPrecision;
        return fmt::format("{}({}, {})", A.SubType == 2 ? "DECIMAL" : "NUMERIC", precision, -A.Scale);
    };
    switch (A.Type) {
        case kSmallint: return exact("SMALLINT", 4);
        case kInteger: return exact("INTEGER", 9);
        case kBigint: return exact("BIGINT", 18);
        case kFloat: return "FLOAT";
        case kDFloat:
        case kDouble:
            // A dialect 1 NUMERIC is kept as a double with its scale.
            if (A.Scale < 0) return fmt::format("NUMERIC({}, {})", A.Precision > 0 ? A.Precision : 15, -A.Scale);
            return "DOUBLE PRECISION";
        case kDate: return "DATE";
        case kTime: return "TIME";
        case kTimestamp: return "TIMESTAMP";
        case kBoolean: return "BOOLEAN";
        case kChar: return withCharacterSet(fmt::format("CHAR({})", A.CharacterLength));
        case kVarchar: return withCharacterSet(fmt::format("VARCHAR({})", A.CharacterLength));
        case kCstring: return withCharacterSet(fmt::format("CSTRING({})", A.CharacterLength));
        // A declaration takes no subtype for a BLOB argument.
        case kBlob: return "BLOB";
        default: Unsupported(AFunction, A, "data type", A.Type);
    }
}

// An argument: its type and how it is passed (by reference needs no words;
// a BLOB is always passed in its own structure).
std::string ArgumentText(const std::string& AFunction, const TArgument& A) {
    std::string text = TypeText(AFunction, A);
    switch (A.Mechanism) {
        case kByReference:
        case kBlobStruct: return text;
        case kByDescriptor: return text + " BY DESCRIPTOR";
        case kScalarArray: return text + " BY SCALAR_ARRAY";
        case kWithNull: return text + " NULL";
        default: Unsupported(AFunction, A, "passing mechanism", A.Mechanism);
    }
}

// The return value: the mechanism of argument 0, negative when the engine
// frees the returned memory (FREE_IT).
std::string ReturnText(const std::string& AFunction, const TArgument& A) {
    std::string text = TypeText(AFunction, A);
    switch (std::abs(A.Mechanism)) {
        case kByValue: text += " BY VALUE"; break;
        case kByReference:
        case kBlobStruct: break;
        case kByDescriptor: text += " BY DESCRIPTOR"; break;
        default: Unsupported(AFunction, A, "passing mechanism", A.Mechanism);
    }
    return A.Mechanism < 0 ? text + " FREE_IT" : text;
}

// The declaration of one function from its arguments in position order.
// "RETURNS BLOB" is kept by the catalogue as a last BLOB argument that the
// function returns (RETURN_ARGUMENT = its position); only that form keeps
// FREE_IT, so such a function is declared that way again.
std::string Declaration(const TStructFunction_Model& AFunction, const std::vector<TArgument>& AArguments) {
    const std::string& name = AFunction.FUNCTION_NAME;
    std::vector<std::string> arguments;
    std::string returns;
    const int returned = AFunction.RETURN_ARGUMENT;
    for (const auto& argument : AArguments) {
        const bool last = &argument == &AArguments.back();
        if (argument.Position == 0 && returned == 0)
            returns = ReturnText(name, argument);
        else if (argument.Position == returned && last && argument.Type == kBlob)
            returns = argument.Mechanism < 0 ? "BLOB FREE_IT" : "BLOB";
        else if (argument.Position > 0)
            arguments.push_back(ArgumentText(name, argument));
    }
    if (returns.empty() && returned > 0) returns = fmt::format("PARAMETER {}", returned);
    if (returns.empty())
        throw std::runtime_error(fmt::format("External function {}: the catalogue holds no return value for it; "
                                             "the function is not converted.",
                                             name));

    std::string text = "DECLARE EXTERNAL FUNCTION " + name;
    for (std::size_t i = 0; i < arguments.size(); ++i) text += (i == 0 ? "\r\n  " : ",\r\n  ") + arguments[i];
    return text + "\r\n  RETURNS " + returns + "\r\n  ENTRY_POINT " + QuoteLiteral(AFunction.ENTRY_POINT) +
           " MODULE_NAME " + QuoteLiteral(AFunction.MODULE_NAME) + ";";
}

}  // namespace

std::unique_ptr<TStructFunction_Model_List> TStructFunction_DAO::LoadList(TTypeAction AAction) {
    // One row per argument, the return value (position 0) first. Lengths of
    // texts are in characters; a catalogue without them has the bytes, which
    // the character set's width divides.
    const std::string strSQL = Concat({
        R"( SELECT )",
        R"(       TRIM(F.RDB$FUNCTION_NAME) AS FUNCTION_NAME )",
        R"(     , TRIM(F.RDB$MODULE_NAME) AS MODULE_NAME )",
        R"(     , TRIM(F.RDB$ENTRYPOINT) AS ENTRY_POINT )",
        R"(     , COALESCE(F.RDB$RETURN_ARGUMENT, 0) AS RETURN_ARGUMENT )",
        R"(     , A.RDB$ARGUMENT_POSITION AS ARGUMENT_POSITION )",
        R"(     , A.RDB$MECHANISM AS MECHANISM )",
        R"(     , A.RDB$FIELD_TYPE AS FIELD_TYPE )",
        R"(     , COALESCE(A.RDB$FIELD_SUB_TYPE, 0) AS FIELD_SUB_TYPE )",
        R"(     , COALESCE(A.RDB$FIELD_SCALE, 0) AS FIELD_SCALE )",
        R"(     , COALESCE(A.RDB$FIELD_PRECISION, 0) AS FIELD_PRECISION )",
        R"(     , COALESCE(A.RDB$CHARACTER_LENGTH, A.RDB$FIELD_LENGTH / COALESCE(CS.RDB$BYTES_PER_CHARACTER, 1)) AS ARGUMENT_LENGTH )",
        R"(     , TRIM(CS.RDB$CHARACTER_SET_NAME) AS ARGUMENT_CHARSET )",
        R"(  FROM RDB$FUNCTIONS F )",
        R"(  LEFT JOIN RDB$FUNCTION_ARGUMENTS A ON (A.RDB$FUNCTION_NAME = F.RDB$FUNCTION_NAME) )",
        R"(  LEFT JOIN RDB$CHARACTER_SETS CS ON (CS.RDB$CHARACTER_SET_ID = A.RDB$CHARACTER_SET_ID) )",
        R"( WHERE F.RDB$MODULE_NAME IS NOT NULL )",
        R"(   AND COALESCE(F.RDB$SYSTEM_FLAG, 0) = 0 )",
        R"( ORDER BY F.RDB$FUNCTION_NAME, A.RDB$ARGUMENT_POSITION )",
    });

    auto& cdsRows = this->Open(strSQL);
    if (!cdsRows.Active() || cdsRows.IsEmpty()) return nullptr;

    // Completion: the rows of one function make its model and declaration.
    // The drop form needs no declaration: a function whose arguments no
    // declaration can give is dropped all the same.
    auto lstFunctions = std::make_unique<TStructFunction_Model_List>();
    std::string strCurrent;
    std::vector<TArgument> lstArguments;
    auto finish = [&] {
        if (lstFunctions->Empty()) return;
        auto& item = *lstFunctions->GetItem(lstFunctions->Count() - 1);
        if (AAction != TTypeAction::ttaDrop) {
            item.SCRIPT = Declaration(item, lstArguments);
            item.SCRIPT_GRANT = "GRANT EXECUTE ON FUNCTION " + item.FUNCTION_NAME + " TO PUBLIC;";
        }
        lstArguments.clear();
    };
    auto integer = [&](const char* AColumn) { return cdsRows.FieldByName(AColumn).AsInteger(); };
    for (cdsRows.First(); !cdsRows.Eof(); cdsRows.Next()) {
        const std::string strName = cdsRows.FieldByName("FUNCTION_NAME").AsString();
        if (lstFunctions->Empty() || strName != strCurrent) {
            finish();
            strCurrent = strName;
            auto* item = lstFunctions->New();
            item->FUNCTION_NAME = QuoteIdentifier(strName);
            item->MODULE_NAME = cdsRows.FieldByName("MODULE_NAME").AsString();
            item->ENTRY_POINT = cdsRows.FieldByName("ENTRY_POINT").AsString();
            item->RETURN_ARGUMENT = integer("RETURN_ARGUMENT");
        }
        if (cdsRows.FieldByName("ARGUMENT_POSITION").IsNull()) continue;
        TArgument argument;
        argument.Position = integer("ARGUMENT_POSITION");
        argument.Mechanism = integer("MECHANISM");
        argument.Type = integer("FIELD_TYPE");
        argument.SubType = integer("FIELD_SUB_TYPE");
        argument.Scale = integer("FIELD_SCALE");
        argument.Precision = integer("FIELD_PRECISION");
        argument.CharacterLength = integer("ARGUMENT_LENGTH");
        argument.CharacterSet = cdsRows.FieldByName("ARGUMENT_CHARSET").AsString();
        lstArguments.push_back(argument);
    }
    finish();

    if (AAction == TTypeAction::ttaDrop) {
        for (auto& item : *lstFunctions) item->SCRIPT = "DROP EXTERNAL FUNCTION " + item->FUNCTION_NAME + ";";
    }
    return lstFunctions;
}

}  // namespace orvik
