# Usage: cmake -DGPG=<gpg> -DKEY=<key id> -DSETTING=<what names the key>
#              -DCONFIGURED_GNUPGHOME=<GNUPGHOME when configuring>
#              -DSUMS=<checksums file> -P sign-sums.cmake
#
# Signs SUMS with KEY into SUMS.asc, detached and armoured. Configuring
# found the key; a build whose keyring lacks it (GNUPGHOME set otherwise
# than when configuring, or another user's home) is told so, with the
# setting and both keyrings named, instead of gpg's own words about a
# directory it cannot create or a key it cannot find.
cmake_policy(VERSION 3.21)
function(keyring_name variable home)
  if(home STREQUAL "")
    set(${variable} "GNUPGHOME unset (~/.gnupg)" PARENT_SCOPE)
  else()
    set(${variable} "GNUPGHOME=${home}" PARENT_SCOPE)
  endif()
endfunction()
execute_process(COMMAND ${GPG} --batch --list-secret-keys -- ${KEY}
  RESULT_VARIABLE key_status OUTPUT_QUIET ERROR_QUIET)
if(NOT key_status EQUAL 0)
  keyring_name(now "$ENV{GNUPGHOME}")
  keyring_name(then "${CONFIGURED_GNUPGHOME}")
  message(FATAL_ERROR "${SETTING} is ${KEY}, but gpg has no secret key of "
    "that id with ${now}; configuring found it with ${then}. Build with the "
    "GNUPGHOME configuring had, or configure again with this one.")
endif()
execute_process(COMMAND ${GPG} --batch --yes --local-user ${KEY} --armor
  --detach-sign --output ${SUMS}.asc ${SUMS} RESULT_VARIABLE sign_status)
if(NOT sign_status EQUAL 0)
  message(FATAL_ERROR "${SETTING} is ${KEY}, but gpg could not sign ${SUMS} "
    "with it (its messages are above).")
endif()
