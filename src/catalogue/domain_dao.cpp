#include "catalogue/domain_dao.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "catalogue/library.h"
#include "catalogue/own_objects.h"

namespace orvik {

namespace {

// One fixed domain row: T, N and L are the pieces that differ.
std::string FixedRow(std::string_view T, std::string_view N, std::string_view L) {
    return Concat({
        R"(               UNION ALL )",
        R"(               SELECT )",
        T,
        R"(                   , 0 AS DM_TYPESUB )",
        N,
        R"(                   , CAST('' AS VARCHAR(1)) AS DM_NAMENEW )",
        R"(                   , 0 AS DM_FLAG )",
        R"(                   , 0 AS DM_SCALE )",
        R"(                   , 0 AS DM_PRECISION )",
        L,
        R"(                   , NULL AS DM_SEGMENTLENGTH )",
        R"(                   , NULL AS DM_VALIDATION )",
        R"(                   , NULL AS DM_COMPUTED )",
        R"(                   , NULL AS DM_DEFAULT )",
        R"(                   , NULL AS DM_MISSING )",
        R"(                   , NULL AS DM_DESCRIPTION )",
        R"(                   , CAST('' AS VARCHAR(1)) AS DM_SCRIPTCREATE )",
        R"(                   , 1 AS DM_INSERT )",
        R"(                   , NULL AS DM_CHARSET )",
        R"(                   , NULL AS DM_COLLATION )",
        R"(                   , NULL AS DM_CHARLENGTH )",
        R"(                   , NULL AS DM_DIMENSIONS )",
        R"(                FROM RDB$DATABASE )",
    });
}

// The fixed rows: the domains the privilege procedures are declared with.
std::string FixedRows() {
    return Concat({
        FixedRow(R"(                     14 AS DM_TYPE )", R"(                   , '"IN_00001"' AS DM_NAME )", R"(                   , 1 AS DM_LENGTH )"),
        FixedRow(R"(                     8 AS DM_TYPE )", R"(                   , '"IN_INTEGER"' AS DM_NAME )", R"(                   , 4 AS DM_LENGTH )"),
        FixedRow(R"(                     37 AS DM_TYPE )", R"(                   , '"IN_00020"' AS DM_NAME )", R"(                   , 20 AS DM_LENGTH )"),
        FixedRow(R"(                     37 AS DM_TYPE )", R"(                   , '"IN_00040"' AS DM_NAME )", R"(                   , 40 AS DM_LENGTH )"),
        FixedRow(R"(                     37 AS DM_TYPE )", R"(                   , '"IN_00100"' AS DM_NAME )", R"(                   , 100 AS DM_LENGTH )"),
        FixedRow(R"(                     37 AS DM_TYPE )", R"(                   , '"IN_01200"' AS DM_NAME )", R"(                   , 1200 AS DM_LENGTH )"),
    });
}

// The decimal text of AValue with zeros in front up to ALength characters,
// cut to its first ALength characters.
std::string Pad(long long AValue, std::size_t ALength) {
    std::string text = std::to_string(AValue);
    if (text.size() < ALength) text.insert(0, ALength - text.size(), '0');
    return text.substr(0, ALength);
}

bool StartsWith(const std::string& AText, std::string_view APrefix) { return AText.rfind(APrefix, 0) == 0; }
bool Contains(const std::string& AText, std::string_view APart) { return AText.find(APart) != std::string::npos; }

std::string Without(std::string AText, char ACharacter) {
    std::erase(AText, ACharacter);
    return AText;
}

std::string ReplaceAll(std::string AText, const std::string& AOld, const std::string& ANew) {
    if (AOld.empty()) return AText;
    for (std::size_t at = AText.find(AOld); at != std::string::npos; at = AText.find(AOld, at + ANew.size()))
        AText.replace(at, AOld.size(), ANew);
    return AText;
}

bool AllDigits(std::string_view AText) {
    if (AText.empty()) return false;
    for (char c : AText)
        if (c < '0' || c > '9') return false;
    return true;
}

// The name without the bounds an array domain's name ends in ("_A1_5",
// "_A0_3_N1_2"); the name itself when it ends in none.
std::string WithoutArraySuffix(const std::string& AName) {
    const std::size_t at = AName.rfind("_A");
    if (at == std::string::npos) return AName;
    // Pairs of numbers, each an optional N and digits, joined by "_".
    std::size_t numbers = 0;
    std::size_t i = at + 2;
    for (;;) {
        if (i < AName.size() && AName[i] == 'N') ++i;
        const std::size_t digits = i;
        while (i < AName.size() && AName[i] >= '0' && AName[i] <= '9') ++i;
        if (i == digits) return AName;
        ++numbers;
        if (i == AName.size()) break;
        if (AName[i] != '_') return AName;
        ++i;
    }
    return numbers % 2 == 0 ? AName.substr(0, at) : AName;
}

// True when the type rules can give some domain the name AFULLNAME (an
// array's name included).
bool IsGeneratedName(const std::string& AFullName) {
    const std::string AName = WithoutArraySuffix(AFullName);
    static const std::unordered_set<std::string> fixed{"DM_INTEGER", "DM_BIGINT",   "DM_FLOAT",
                                                       "DM_DOUBLEPRECISION", "DM_DATE", "DM_TIME",
                                                       "DM_TIMESTAMP", "DM_BLOB_ID"};
    if (fixed.contains(AName)) return true;
    // The sized names, alone or followed by a character set (and collation).
    for (std::string_view prefix : {"DM_CH", "DM_BIN", "DM_VC", "DM_BLOB_BIN", "DM_BLOB_TXT", ""})
        if (StartsWith(AName, prefix) && AName.size() >= prefix.size() + 5 &&
            AllDigits(std::string_view(AName).substr(prefix.size(), 5)) &&
            (AName.size() == prefix.size() + 5 || AName[prefix.size() + 5] == '_'))
            return true;
    for (std::string_view prefix : {"DM_NUM", "DM_DEC"}) {
        if (!StartsWith(AName, prefix) || AName.size() < prefix.size() + 4) continue;
        std::string_view rest = std::string_view(AName).substr(prefix.size());
        if (AllDigits(rest.substr(0, 2)) && rest[2] == '_' && AllDigits(rest.substr(3))) return true;
    }
    return false;
}

constexpr std::size_t kMaxNameBytes = 31;
constexpr std::size_t kHashDigits = 6;

// ANAME when the target takes it as a name; a longer one cut, with "_" and
// six hexadecimal digits of its whole text's hash at its end.
std::string FitName(const std::string& AName) {
    if (AName.size() <= kMaxNameBytes) return AName;
    std::size_t keep = kMaxNameBytes - 1 - kHashDigits;
    // Never cut a multi-byte character in two.
    while (keep > 0 && (static_cast<unsigned char>(AName[keep]) & 0xC0) == 0x80) --keep;
    return AName.substr(0, keep) + "_" + TStructLibrary::GetHash(AName).substr(0, kHashDigits);
}

// A text type with a character set of its own: CHAR, VARCHAR, text BLOBs.
// NONE, the character set of a text that declares none, is no such set.
bool HasCharset(const TStructDomain_Model& AItem) {
    const bool text = AItem.DM_TYPE == 14 || AItem.DM_TYPE == 37 || AItem.DM_TYPE == 40 ||
                      (AItem.DM_TYPE == 261 && AItem.DM_TYPESUB == 1);
    return text && !AItem.DM_CHARSET.empty() && AItem.DM_CHARSET != "NONE";
}

bool HasClauses(const TStructDomain_Model& AItem) {
    return !AItem.DM_DEFAULT.empty() || AItem.DM_FLAG == 1 || !AItem.DM_VALIDATION.empty();
}

// "_A" and the bounds of every dimension, a minus sign written as N:
// "1:5" gives _A1_5, "0:3,1:2" gives _A0_3_1_2, "-1:1" gives _AN1_1.
std::string ArraySuffix(const std::string& ADimensions) {
    std::string suffix = "_A";
    for (char c : ADimensions) {
        if (c == ':' || c == ',')
            suffix += '_';
        else if (c == '-')
            suffix += 'N';
        else if (c != ' ')
            suffix += c;
    }
    return suffix;
}

// Name (unquoted) and statement of the generated domain for AItem's type.
void TypeRule(TStructDomain_Model& AItem, std::string& AName, std::string& AScript) {
    const int type = AItem.DM_TYPE;
    const int sub = AItem.DM_TYPESUB;
    const bool integral = type == 7 || type == 8 || type == 9 || type == 16;
    const std::string length = std::to_string(AItem.DM_LENGTH);
    const bool charset = HasCharset(AItem);
    // The type, and what follows an array's bounds (character set and
    // collation).
    std::string kind;
    std::string tail;
    if ((type == 7 || type == 8 || type == 9) && sub == 0) {
        AName = "DM_INTEGER";
        kind = "INTEGER";
    } else if (type == 16 && sub == 0) {
        AName = "DM_BIGINT";
        kind = "BIGINT";
    } else if (integral && (sub == 1 || sub == 2)) {
        if (AItem.DM_PRECISION == 0) AItem.DM_PRECISION = 18;
        const std::string precision = std::to_string(AItem.DM_PRECISION);
        const std::string scale = std::to_string(AItem.DM_SCALE);
        const bool numeric = sub == 1;
        AName = (numeric ? "DM_NUM" : "DM_DEC") + Pad(AItem.DM_PRECISION, 2) + "_" + scale;
        kind = (numeric ? "NUMERIC(" : "DECIMAL(") + precision + ", " + scale + ")";
    } else if (type == 10) {
        AName = "DM_FLOAT";
        kind = "FLOAT";
    } else if (type == 27) {
        AName = "DM_DOUBLEPRECISION";
        kind = "DOUBLE PRECISION";
    } else if (type == 12) {
        AName = "DM_DATE";
        kind = "DATE";
    } else if (type == 13) {
        AName = "DM_TIME";
        kind = "TIME";
    } else if (type == 14 && !charset) {
        AName = std::string(sub == 0 ? "DM_CH" : sub == 1 ? "DM_BIN" : "") + Pad(AItem.DM_LENGTH, 5);
        kind = "CHAR(" + length + ")";
    } else if (type == 35) {
        AName = "DM_TIMESTAMP";
        kind = "TIMESTAMP";
    } else if ((type == 37 || type == 40) && !charset) {
        AName = "DM_VC" + Pad(AItem.DM_LENGTH, 5);
        kind = "VARCHAR(" + length + ")";
    } else if (type == 45) {
        AName = "DM_BLOB_ID";
        kind = "INTEGER";
    } else if (type == 261 && !charset) {
        AName = std::string(sub == 0 ? "DM_BLOB_BIN" : sub == 1 ? "DM_BLOB_TXT" : "") + Pad(AItem.DM_SEGMENTLENGTH, 5);
        kind = "BLOB SUB_TYPE " + std::to_string(sub) + " SEGMENT SIZE " + std::to_string(AItem.DM_SEGMENTLENGTH);
    } else if (charset) {
        // A text with a character set keeps it and its collation: both end
        // the name (DM_VC00010_UTF8, DM_VC00010_WIN1252_WIN_PTBR) and the
        // type. CHAR and VARCHAR are sized in characters.
        const int32_t chars = AItem.DM_CHARLENGTH > 0 ? AItem.DM_CHARLENGTH : AItem.DM_LENGTH;
        if (type == 14) {
            AName = (sub == 1 ? "DM_BIN" : "DM_CH") + Pad(chars, 5);
            kind = "CHAR(" + std::to_string(chars) + ")";
        } else if (type == 261) {
            AName = "DM_BLOB_TXT" + Pad(AItem.DM_SEGMENTLENGTH, 5);
            kind = "BLOB SUB_TYPE 1 SEGMENT SIZE " + std::to_string(AItem.DM_SEGMENTLENGTH);
        } else {
            AName = "DM_VC" + Pad(chars, 5);
            kind = "VARCHAR(" + std::to_string(chars) + ")";
        }
        AName += "_" + AItem.DM_CHARSET + (AItem.DM_COLLATION.empty() ? std::string() : "_" + AItem.DM_COLLATION);
        tail = " CHARACTER SET " + QuoteIdentifier(AItem.DM_CHARSET);
        if (!AItem.DM_COLLATION.empty()) tail += " COLLATE " + QuoteIdentifier(AItem.DM_COLLATION);
    } else {
        return;
    }
    // An array keeps its element type and bounds in a domain of its own:
    // the element type's name with the bounds at its end
    // (DM_VC00015_A1_5, DM_INTEGER_A0_3_1_2), its bounds after the type.
    if (!AItem.DM_DIMENSIONS.empty()) {
        AName += ArraySuffix(AItem.DM_DIMENSIONS);
        kind += "[" + AItem.DM_DIMENSIONS + "]";
    }
    AName = FitName(AName);
    AScript = "CREATE DOMAIN " + QuoteIdentifier(AName) + " AS " + kind + tail + ";";
}

// The source name when it follows the DM_ naming (D_ turned into DM_),
// else the empty text.
std::string SourceRule(const std::string& ASource) {
    std::string name = ASource;
    if (StartsWith(name, "D_") && !Contains(name, "_VARCHAR") && !Contains(name, "_CHAR") &&
        !Contains(name, "_NUMERIC") && !Contains(name, "_DECIMAL"))
        name = "DM_" + name.substr(2);
    if (!StartsWith(name, "DM_")) return {};
    if (Contains(name, "_VC") || Contains(name, "_CH") || Contains(name, "_NUM")) return {};
    return name;
}

// Names and scripts one model (steps a to d of the domain rules).
void NameAndScript(TStructDomain_Model& AItem) {
    std::string name;
    std::string script;
    TypeRule(AItem, name, script);

    const std::string source = UnquoteIdentifier(Without(AItem.DM_NAME, '|'));
    // A domain with clauses keeps a domain of its own; one without clauses
    // keeps its source name only when that follows the DM_ naming.
    std::string own;
    if (HasClauses(AItem))
        own = TStructDomain_DAO::GetOwnDomainName(source);
    else if (const std::string kept = SourceRule(source); !kept.empty())
        own = QuoteIdentifier(kept);
    std::string quoted = name.empty() ? std::string() : QuoteIdentifier(name);
    if (!own.empty()) {
        script = ReplaceAll(script, quoted, own);
        quoted = own;
    }

    // Clauses go before the final semicolon, in the order default, NOT NULL,
    // check. A domain whose type has no statement gets none: the clauses
    // alone are no statement.
    if (!script.empty()) {
        if (!AItem.DM_DEFAULT.empty()) script = script.substr(0, script.size() - 1) + " " + AItem.DM_DEFAULT + ";";
        if (AItem.DM_FLAG == 1) script = script.substr(0, script.size() - 1) + " NOT NULL;";
        if (!AItem.DM_VALIDATION.empty()) script = script.substr(0, script.size() - 1) + " " + AItem.DM_VALIDATION + ";";
    }

    AItem.DM_NAMENEW = quoted;
    AItem.DM_SCRIPT = script;
}

// Of several domains with one new name only the first keeps its statement.
void KeepFirstScripts(TStructDomain_Model_List& AList) {
    std::unordered_set<std::string> named;
    for (auto& item : AList)
        if (!named.insert(item->DM_NAMENEW).second) item->DM_SCRIPT.clear();
}

}  // namespace

std::string TStructDomain_DAO::GetSQLStructDomains() {
    return Concat({
        R"(   F.RDB$FIELD_TYPE                         AS DM_TYPE )",
        R"( , COALESCE(F.RDB$FIELD_SUB_TYPE, 0)        AS DM_TYPESUB )",
        R"( , '"' || REPLACE(TRIM(F.RDB$FIELD_NAME), '"', '""') || '"' AS DM_NAME )",
        R"( , CAST('' AS VARCHAR(1))                 AS DM_NAMENEW )",
        R"( , COALESCE(F.RDB$NULL_FLAG, 0)             AS DM_FLAG )",
        R"( , COALESCE(F.RDB$FIELD_SCALE, 0)           AS DM_SCALE )",
        R"( , COALESCE(F.RDB$FIELD_PRECISION, 0)       AS DM_PRECISION )",
        R"( , F.RDB$FIELD_LENGTH                       AS DM_LENGTH )",
        R"( , F.RDB$SEGMENT_LENGTH                     AS DM_SEGMENTLENGTH )",
        R"( , F.RDB$VALIDATION_SOURCE                  AS DM_VALIDATION )",
        R"( , F.RDB$COMPUTED_SOURCE                    AS DM_COMPUTED )",
        R"( , IIF(POSITION('DEFAULT', F.RDB$DEFAULT_SOURCE) > 0, F.RDB$DEFAULT_SOURCE, NULL) AS DM_DEFAULT )",
        R"( , F.RDB$MISSING_SOURCE                     AS DM_MISSING )",
        R"( , F.RDB$DESCRIPTION                        AS DM_DESCRIPTION )",
        R"( , CAST('' AS VARCHAR(1))                 AS DM_SCRIPTCREATE )",
        R"( , 0                                        AS DM_INSERT )",
        R"( , (SELECT TRIM(CS.RDB$CHARACTER_SET_NAME) FROM RDB$CHARACTER_SETS CS )",
        R"(     WHERE CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID) AS DM_CHARSET )",
        R"( , (SELECT TRIM(CO.RDB$COLLATION_NAME) FROM RDB$COLLATIONS CO )",
        R"(     WHERE CO.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID )",
        R"(       AND CO.RDB$COLLATION_ID = F.RDB$COLLATION_ID AND F.RDB$COLLATION_ID > 0) AS DM_COLLATION )",
        R"( , F.RDB$CHARACTER_LENGTH                   AS DM_CHARLENGTH )",
        R"( , (SELECT CAST(LIST(B.BOUNDS, ',') AS VARCHAR(250)) )",
        R"(      FROM (SELECT FD.RDB$LOWER_BOUND || ':' || FD.RDB$UPPER_BOUND AS BOUNDS )",
        R"(              FROM RDB$FIELD_DIMENSIONS FD )",
        R"(             WHERE FD.RDB$FIELD_NAME = F.RDB$FIELD_NAME )",
        R"(             ORDER BY FD.RDB$DIMENSION) B) AS DM_DIMENSIONS )",
    });
}

// The rows come sorted: catalogue domains by name, then the fixed rows. DM_ID
// numbers them here, in the order they arrive; the server's context
// variables do not number rows of a sorted derived table reliably. A system
// flag left NULL by an old server marks a user domain.
std::unique_ptr<TStructDomain_Model_List> TStructDomain_DAO::LoadList(TTypeAction AAction) {
    const std::string sql = Concat({
        R"( SELECT )",
        R"(       SP.* )",
        R"(  FROM (SELECT DISTINCT )",
        R"(              SP1.* )",
        R"(         FROM (SELECT )",
        GetSQLStructDomains(),
        R"(                FROM RDB$FIELDS F )",
        R"(               WHERE COALESCE(F.RDB$SYSTEM_FLAG, 0) = 0 )",
        R"(                 AND NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS RF )",
        R"(                                  WHERE RF.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME )",
        R"(                                    AND RF.RDB$RELATION_NAME = )", QuoteLiteral(RunStateTable), R"() )",
        FixedRows(),
        R"(         ) SP1 )",
        R"(        ORDER BY DM_INSERT, DM_NAME) SP )",
        R"( ORDER BY SP.DM_INSERT, SP.DM_NAME )",
    });

    auto list = this->LoadListSQL(sql);
    if (!list) return nullptr;

    int32_t id = 0;
    for (auto& item : *list) {
        item->DM_ID = ++id;
        CompleteRow(*item);
    }
    // A dialect 1 source: scaled numbers get their exact type back, and
    // defaults and checks their strings in single quotes.
    if (Dialect1Source()) {
        for (auto& item : *list) {
            if (item->DM_INSERT != 0) continue;
            const TOperandKind kind = TargetKind(item->DM_TYPE, item->DM_SCALE);
            FromDialect1(*item);
            const std::string domain = QuoteIdentifier(UnquoteIdentifier(Without(item->DM_NAME, '|')));
            if (!item->DM_DEFAULT.empty())
                item->DM_DEFAULT = Dialect3Text("the default of domain " + domain, item->DM_DEFAULT,
                                                ValueResolver(kind), DialectLog(AAction));
            if (!item->DM_VALIDATION.empty())
                item->DM_VALIDATION = Dialect3Text("the check of domain " + domain, item->DM_VALIDATION,
                                                   ValueResolver(kind), DialectLog(AAction));
        }
    }
    if (AAction != TTypeAction::ttaDrop) {
        GetCreateStructDomains(*list);
    } else {
        // The target's domains were named by a run, under rules that read
        // the source: a text domain made without a character set holds the
        // target's default one now. Each DM_ domain is dropped under the name
        // it has.
        for (auto& item : *list) {
            NameAndScript(*item);
            const std::string own = UnquoteIdentifier(Without(item->DM_NAME, '|'));
            if (item->DM_INSERT == 0 && StartsWith(own, "DM_") && !item->DM_SCRIPT.empty())
                item->DM_NAMENEW = QuoteIdentifier(own);
        }
        KeepFirstScripts(*list);
        for (auto& item : *list) {
            if (item->DM_INSERT == 1) item->DM_SCRIPT.clear();
            if (!item->DM_SCRIPT.empty()) item->DM_SCRIPT = "DROP DOMAIN " + item->DM_NAMENEW + ";";
            item->DM_TYPE = 0;
            item->DM_TYPESUB = 0;
            item->DM_FLAG = 0;
            item->DM_SCALE = 0;
            item->DM_PRECISION = 0;
            item->DM_LENGTH = 0;
            item->DM_SEGMENTLENGTH = 0;
            item->DM_VALIDATION.clear();
            item->DM_COMPUTED.clear();
            item->DM_DEFAULT.clear();
            item->DM_MISSING.clear();
            item->DM_DESCRIPTION.clear();
            item->DM_CHARSET.clear();
            item->DM_COLLATION.clear();
            item->DM_CHARLENGTH = 0;
            item->DM_DIMENSIONS.clear();
        }
    }
    return list;
}

void TStructDomain_DAO::CompleteRow(TStructDomain_Model& AItem) {
    AItem.DM_NAME = "|" + AItem.DM_NAME + "|";
    AItem.DM_SCALE = std::abs(AItem.DM_SCALE);
    AItem.DM_PRECISION = std::abs(AItem.DM_PRECISION);
    if (AItem.DM_TYPE == 261 && AItem.DM_TYPESUB != 0 && AItem.DM_TYPESUB != 1) AItem.DM_TYPESUB = 0;
}

bool TStructDomain_DAO::FromDialect1(TStructDomain_Model& AItem) {
    if (AItem.DM_TYPE != 27 || AItem.DM_SCALE == 0) return false;
    AItem.DM_TYPE = 16;
    AItem.DM_TYPESUB = 1;
    AItem.DM_PRECISION = 18;
    return true;
}

TStructDomain_Model_List& TStructDomain_DAO::GetCreateStructDomains(TStructDomain_Model_List& AStructDomainList) {
    for (auto& item : AStructDomainList) NameAndScript(*item);
    KeepFirstScripts(AStructDomainList);
    return AStructDomainList;
}

std::string TStructDomain_DAO::GetDomainName(const TStructDomain_Model& AItem) {
    TStructDomain_Model_List list;
    TStructDomain_Model& copy = *list.New();
    copy.DM_ID = AItem.DM_ID;
    copy.DM_TYPE = AItem.DM_TYPE;
    copy.DM_TYPESUB = AItem.DM_TYPESUB;
    copy.DM_NAME = AItem.DM_NAME;
    copy.DM_NAMENEW = AItem.DM_NAMENEW;
    copy.DM_FLAG = AItem.DM_FLAG;
    copy.DM_SCALE = AItem.DM_SCALE;
    copy.DM_PRECISION = AItem.DM_PRECISION;
    copy.DM_LENGTH = AItem.DM_LENGTH;
    copy.DM_SEGMENTLENGTH = AItem.DM_SEGMENTLENGTH;
    copy.DM_VALIDATION = AItem.DM_VALIDATION;
    copy.DM_COMPUTED = AItem.DM_COMPUTED;
    copy.DM_DEFAULT = AItem.DM_DEFAULT;
    copy.DM_MISSING = AItem.DM_MISSING;
    copy.DM_DESCRIPTION = AItem.DM_DESCRIPTION;
    copy.DM_SCRIPT = AItem.DM_SCRIPT;
    copy.DM_CHARSET = AItem.DM_CHARSET;
    copy.DM_COLLATION = AItem.DM_COLLATION;
    copy.DM_CHARLENGTH = AItem.DM_CHARLENGTH;
    copy.DM_DIMENSIONS = AItem.DM_DIMENSIONS;
    CompleteRow(copy);
    GetCreateStructDomains(list);
    return copy.DM_NAMENEW;
}

std::string TStructDomain_DAO::GetOwnDomainName(const std::string& ASourceName) {
    const std::string source = UnquoteIdentifier(Without(ASourceName, '|'));

    std::string name;
    if (StartsWith(source, "D_") && !Contains(source, "_VARCHAR") && !Contains(source, "_CHAR") &&
        !Contains(source, "_NUMERIC") && !Contains(source, "_DECIMAL"))
        name = "DM_" + source.substr(2);
    else if (StartsWith(source, "DM_"))
        name = source;
    else
        name = "DM_" + source;

    if (name.size() > kMaxNameBytes || IsGeneratedName(name)) {
        std::size_t keep = std::min(kMaxNameBytes - 1 - kHashDigits, name.size());
        // Never cut a multi-byte character in two.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name = name.substr(0, keep) + "_" + TStructLibrary::GetHash(source).substr(0, kHashDigits);
    }
    return QuoteIdentifier(name);
}

}  // namespace orvik
