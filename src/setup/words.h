// The words a person reads, in one place: what the setup program asks,
// what it tells while it works, and what it says when something stops it,
// first in plain words, then, set apart, what the disc's maker needs. Each
// is a whole sentence in the English of the catalogs; %s stands where a
// name, a version, a folder or an amount goes, %1$s, %2$s, ... in a
// translation that needs them in another order.
#pragma once

#include "../language/language.h"

namespace setup {
namespace words {

// TRANSLATORS: the title of every window of the setup program.
constexpr const char *setup_title = N_("Setup");
// TRANSLATORS: buttons. Each answers the question above it.
constexpr const char *install_label = N_("Install");
constexpr const char *repair_label = N_("Repair");
constexpr const char *replace_label = N_("Replace");
constexpr const char *remove_label = N_("Remove");
constexpr const char *cancel_label = N_("Cancel");
// TRANSLATORS: a button: keep the files the program left behind.
constexpr const char *keep_label = N_("Keep them");
// TRANSLATORS: buttons under the licence's text.
constexpr const char *accept_label = N_("Accept");
constexpr const char *decline_label = N_("Decline");

// TRANSLATORS: a tick box under the licence's text.
constexpr const char *licence_accept = N_("I accept the licence");
constexpr const char *licence_question =
    // TRANSLATORS: %s is the program's name.
    N_("Do you accept the licence of %s?");
constexpr const char *licence_declined =
    N_("The licence was declined. Nothing was changed.");

// TRANSLATORS: %1$s is the program's name, %2$s its version.
constexpr const char *install_question = N_("Install %s %s?");
constexpr const char *repair_question =
    // TRANSLATORS: %1$s is the program's name, %2$s its version.
    N_("%s %s is installed already. Install it again, to repair it?");
constexpr const char *replace_question =
    // TRANSLATORS: %1$s is the program's name, %2$s the version installed,
    // %3$s the version on the disc.
    N_("%s %s is installed. Replace it with version %s?");
constexpr const char *goes_into =
    // TRANSLATORS: %1$s is a folder, %2$s the room the program takes (such as
    // "12.5 MB"), %3$s the room free in that folder.
    N_("It goes into %s and needs %s, with %s free there.");
constexpr const char *nothing_installed = N_("Nothing was installed.");

// TRANSLATORS: shown above the progress; %s is the program's name.
constexpr const char *copying = N_("Copying the files of %s");
constexpr const char *installed =
    // TRANSLATORS: %1$s is the program's name, %2$s its version.
    N_("%s %s is installed. Start it from the menu of programs.");

constexpr const char *not_made_right =
    N_("This disc was not made right, so nothing can be installed from it. "
       "Tell whoever made it.");
constexpr const char *damaged =
    N_("The disc is damaged or dirty: clean it or get a new one, then start "
       "the installer again. Nothing was changed.");
constexpr const char *medium_gone =
    N_("The disc was taken out before the installation was complete. Put it "
       "back and start the installer again. Nothing was changed.");
constexpr const char *disk_full =
    N_("The disk became full. Free some space and start the installer again. "
       "Nothing was changed.");
constexpr const char *cannot_write =
    N_("The files could not be written. Nothing was changed.");
constexpr const char *stopped =
    N_("The installation was stopped. Nothing was changed.");
constexpr const char *no_room_in_home =
    // TRANSLATORS: %1$s is the program's name, %2$s the room it needs (such as
    // "12.5 MB"), %3$s the room free.
    N_("%s needs %s, %s free in your home folder. Free some space and start "
       "the installer again.");
constexpr const char *no_room_in =
    // TRANSLATORS: %1$s is the program's name, %2$s the room it needs (such as
    // "12.5 MB"), %3$s the room free, %4$s the folder.
    N_("%s needs %s, %s free in %s. Free some space and start the installer "
       "again.");
constexpr const char *no_home =
    N_("Your home folder is not known, so there is nowhere to install to.");
constexpr const char *nobody_asked =
    // TRANSLATORS: QL_SETUP_ANSWER=yes is typed as it stands.
    N_("There was no window or terminal to ask in. Start the installer from "
       "a terminal, or set QL_SETUP_ANSWER=yes.");
// TRANSLATORS: above what the disc's maker is told, which stays in English.
constexpr const char *details_heading = N_("Details for the disc's maker:");

constexpr const char *everyone_question =
    N_("Install for everyone on this computer? (needs an administrator's "
       "password)");
// Root needs no password of anyone's.
constexpr const char *everyone_question_as_root =
    N_("Install for everyone on this computer?");
// TRANSLATORS: %s is a folder.
constexpr const char *everyone_goes_into = N_("For everyone it goes into %s.");
// TRANSLATORS: buttons answering whether to install for everyone.
constexpr const char *everyone_label = N_("For everyone");
constexpr const char *just_me_label = N_("Just for me");
constexpr const char *not_authorised =
    N_("The administrator's password was not given, so nothing was "
       "installed for everyone.");
// TRANSLATORS: follows the sentence saying why nothing was installed for
// everyone.
constexpr const char *just_for_you = N_("Install just for you?");
constexpr const char *no_administrator =
    N_("No administrator's password can be asked for here, so nothing was "
       "installed for everyone.");
constexpr const char *not_authorised_removal =
    N_("The administrator's password was not given, so nothing was removed.");
constexpr const char *no_administrator_removal =
    N_("No administrator's password can be asked for here, so nothing was "
       "removed.");

// TRANSLATORS: %1$s is the program's name, %2$s its version.
constexpr const char *remove_question = N_("Remove %s %s from this computer?");
constexpr const char *leftovers =
    // TRANSLATORS: %1$s is the program's name, %2$s a folder.
    N_("%s left files of its own in %s. Remove them too?");
// TRANSLATORS: %s is the program's name.
constexpr const char *removed = N_("%s was removed.");
constexpr const char *not_removed =
    // TRANSLATORS: %1$s is the program's name, %2$s a folder.
    N_("%s could not be removed completely. What is left is in %s.");
constexpr const char *nothing_removed = N_("Nothing was removed.");
constexpr const char *removal_unreported =
    N_("The removal ended without its report. Nothing was removed.");
constexpr const char *no_record =
    N_("This copy of the setup program finds no installation to remove.");

// TRANSLATORS: the progress on a terminal; %1$s is how much is copied,
// %2$s all there is to copy (such as "3.1 MB" and "12.5 MB").
constexpr const char *amounts = N_("%s of %s");
// TRANSLATORS: seconds left of the copy; %s is a number.
constexpr const char *seconds_left = N_("%s s left");
// TRANSLATORS: the progress on a terminal without a bar; %1$s is the
// share copied (such as "40%"), %2$s the amounts.
constexpr const char *copied = N_("Copied %s (%s)");

// The units of a size, by 1000s, each after its number and a blank: "0
// bytes", "3.1 MB", "83 GB".
// TRANSLATORS: a size of less than 1000 bytes, after its number ("0 bytes",
// "512 bytes"). Write the word your language uses for any such number.
constexpr const char *bytes_unit = N_("bytes");
// TRANSLATORS: the abbreviations of kilobyte, megabyte, gigabyte, terabyte
// and petabyte (1000, a million, ... bytes), after the number, as your
// language writes them in sizes of files.
constexpr const char *kilobytes_unit = N_("kB");
constexpr const char *megabytes_unit = N_("MB");
constexpr const char *gigabytes_unit = N_("GB");
constexpr const char *terabytes_unit = N_("TB");
constexpr const char *petabytes_unit = N_("PB");
// TRANSLATORS: the decimal separator of a size below ten, as in "3.1 MB":
// your language's, a point or a comma.
constexpr const char *decimal_separator = N_(".");

// TRANSLATORS: where the setup program was told to answer every question
// itself, it says so after each question.
constexpr const char *answered_yes = N_("Answered: yes");
constexpr const char *answered_no = N_("Answered: no");

} // namespace words
} // namespace setup
