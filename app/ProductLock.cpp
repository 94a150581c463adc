/*
 * Allows only one action on a product at a time through a host file lock in the machine folder's
 * locks directory. The constructor polls every 100 ms until the lock is taken or the wait runs
 * out. While it waits, it reads the holder's note to say what is running; once the lock is held,
 * it writes its own note, built by Running from the product's caption.
 */
#include "app/ProductLock.h"

#include <cerrno>
#include <sys/stat.h>
#include <thread>

#include "app/Products.h"
#include "platform/Exception.h"
#include "platform/Machine.h"

namespace {

constexpr std::chrono::milliseconds kPoll{100};

} // namespace

std::string TProductLock::Running(std::string_view code, std::string_view action)
{
    const TProduct* product = FindProduct(code);
    // An unknown code is shown as the code itself.
    const std::string name(product ? product->Caption : code);
    // The article comes from the action's first lowercase letter: "upload" gives "An upload of
    // Pellora", "backup" gives "A backup of Pellora".
    const bool vowel = !action.empty() && std::string_view("aeiou").find(action[0]) != std::string_view::npos;
    return std::string(vowel ? "An " : "A ") + std::string(action) + " of " + name;
}

TProductLock::TProductLock(std::string_view code, std::string_view action, std::chrono::milliseconds wait,
                           const std::function<void(const std::string&)>& onWait)
{
    const std::string folder = TMachine::Current().Folder() + "/locks";
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        throw Exception("Cannot make the folder \"" + folder + "\" for the products' locks.");
    const std::string file = folder + "/" + std::string(code) + ".lock";
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool told = false;
    while (!(lock_ = TFileLock::TryTakeHostFile(file))) {
        // The note is the holder's; until it has written one, it is "an action".
        std::string running = TFileLock::ReadNote(file);
        if (running.empty())
            running = Running(code, "action");
        // With a zero wait, the first failed attempt raises at once and onWait is never called.
        if (std::chrono::steady_clock::now() >= deadline)
            throw Exception(running + " is running. Try again once it has ended.");
        if (!told && onWait)
            onWait(running);
        told = true;
        std::this_thread::sleep_for(kPoll);
    }
    lock_->WriteNote(Running(code, action));
}
