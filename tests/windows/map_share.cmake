# Maps the share \\tarvers-test\share of the suite's wine prefix to a folder of
# the build tree, so that the Windows suite can save and open circuits by UNC path.
# Run as: cmake -DPREFIX=<wine prefix> -DFOLDER=<folder> -P map_share.cmake
set(server ${PREFIX}/dosdevices/unc/tarvers-test)
file(MAKE_DIRECTORY ${FOLDER} ${server})
file(REMOVE ${server}/share)
file(CREATE_LINK ${FOLDER} ${server}/share SYMBOLIC)
