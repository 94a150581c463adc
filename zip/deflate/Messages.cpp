/*
 * Maps each engine message code to its fixed text through one constant table searched by
 * ZpMessageText. ZpFormatMessage takes that text and puts caller strings in place of its %s and %d
 * placeholders, in order, so a code with no table row gives an empty text and an empty formatted
 * message.
 */
#include "zip/deflate/Messages.h"

#include <array>
#include <string_view>

namespace {

// One table row: the code a caller passes, and the text it is looked up to, with its placeholders
// left unfilled.
struct TMessage {
    int code;
    const char* text;
};

// Codes are stable: handlers and logs compare them, so entries are only added.
constexpr std::array<TMessage, zmcLast> kMessages{{
    {zmcZipInvalid, "Invalid file - not a PKZip file"},
    {zmcNoArchive, "Archive does not exist - Filename is blank"},
    {zmcUnhandledType, "Unhandled Archive Type"},
    {zmcFileTooLarge, "File size is too big for archive type"},
    {zmcNoSuchDirectory, "Directory does not exist"},
    {zmcFileNotFound, "File not found"},
    {zmcDuplicateName, "Cannot insert file - duplicates stored name"},
    {zmcUserAbort, "Process aborted by user"},
    {zmcSpanningNotSupported, "Spanning not supported by this Archive type"},
    {zmcSpanOverwrite, "Cannot update an existing spanned disk set"},
    {zmcNoInsertion, "Cannot insert file - no insertion support provided"},
    {zmcBadStream, "Invalid Stream"},
    {zmcZipVersion, "Cannot extract file - newer version required"},
    {zmcBadSpanStream, "Spanned archives must be opened as file streams"},
    {zmcInvalidPassword, "Cannot extract file - invalid password"},
    {zmcLogFile, "Error creating Log File"},
    {zmcPathNotFound, "Path not found"},
    {zmcMoveFile, "Error Moving File %s to %s"},
    {zmcFullPathRequired, "Full Path Required"},
    {zmcInvalidMedia, "Invalid Media"},
    {zmcStreamFull, "Stream write error"},
    {zmcInvalidMethod, "Cannot extract file - unsupported compression method"},
    {zmcBadCRC, "Failed CRC Check"},
    {zmcZip64, "Cannot read archive - ZIP64 archives are not supported"},
    {zmcUnsafeName, "Cannot extract file - stored name is not a file name"},
    {zmcTruncated, "Cannot extract file - archive is truncated"},
    {zmcVMSOpenSwap, "VMS: Cannot open swap file %s"},
    {zmcVMSSeekFail, "VMS: Failed to seek in swap file %s"},
    {zmcVMSReadFail, "VMS: Failed to read %d bytes from swap file %s"},
    {zmcVMSWriteFail, "VMS: Failed to write %d bytes to swap file %s"},
    {zmcVMSInvalidOrigin, "VMS: invalid origin %d, should be 0, 1, 2"},
    {zmcEncrypted, "Cannot extract file - encrypted entries are not supported"},
    {zmcCorruptData, "Cannot extract file - compressed data is damaged"},
    {zmcInvalidFactor, "Cannot extract file - invalid reduction factor"},
    {zmcFileChanged, "File changed while it was read"},
    {zmcTooManyEntries, "Cannot add file - an archive holds at most 65,535 entries"},
    {zmcArchiveTooLarge, "Archive too large - the format records at most 4 GiB"},
    {zmcOverlap, "Invalid archive - entries overlap one another"},
    {zmcNoDiskRequest, "Cannot change disks - disk %d is needed and no disk request handler is attached"},
    {zmcAuthFailed, "Cannot extract file - authentication failed: the entry is damaged or was altered"},
}};

} // namespace

const char* ZpMessageText(int code)
{
    // Linear scan in table order; the first row with a matching code wins, so a duplicated code
    // would show the text of its first row.
    for (const TMessage& m : kMessages)
        if (m.code == code)
            return m.text;
    // Codes with no row, zmcNone among them, give an empty string rather than null, so callers can
    // always build a std::string from the result.
    return "";
}

std::string ZpFormatMessage(int code, std::initializer_list<std::string> args)
{
    std::string_view text = ZpMessageText(code);
    std::string out;
    // Arguments are used strictly left to right, one per placeholder, whatever its letter: a %d
    // placeholder gets a string just as %s does.
    auto arg = args.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        // Only %s and %d count as placeholders; any other '%', and a '%' that ends the text, is
        // copied as it is.
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd')) {
            // A placeholder with no argument left is dropped, and arguments beyond the
            // placeholders are ignored. Example: zmcMoveFile with {"a.txt"} gives "Error Moving
            // File a.txt to ".
            if (arg != args.end())
                out += *arg++;
            // Skips the placeholder's letter so it is not copied to the output.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
