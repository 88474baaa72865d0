# The same commit must give the same bytes wherever it is built: no source or
# build folder in the optimised binaries. Debug builds keep full paths, so a
# debugger finds the sources from anywhere. The PE time stamp follows
# SOURCE_DATE_EPOCH, which scripts/release.sh sets from the last commit
# (Debian's MinGW linker honours it).
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>
                    $<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>)
