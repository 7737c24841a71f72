# The Debian package (scripts/package.sh): CPack's DEB generator, with the
# runtime dependencies found from the shared libraries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Morvane developers")
set(CPACK_PACKAGE_CONTACT "The Morvane developers <morvane@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn recordings of ZX Spectrum cassettes into TAP files")
# The synopsis is the summary above; this is the long description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Morvane decodes an audio recording (WAV, FLAC, AIFF, Ogg, MP3 and the
other formats of libsndfile) of a ZX Spectrum cassette in the standard
ROM encoding. It follows the signal sample by sample, finds the pilot
tone, the sync pulses and the data bits, follows the tape's speed,
checks every block's checksum and writes the blocks into numbered TAP
files named after the programs on the tape, with a log of every block.
Blocks spoilt by noise are decoded again by a decoder made for noise.
.
While it works its window shows the signal: markers at every decision,
a speed chart, counters, and the decoded bits drawn as screen memory.
Without a display it runs headless.
.
The package also holds tapsynth, which renders TAP files as recordings.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fuse-emulator-utils, sox")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders as Debian has them, whatever the umask of the one who packs.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
