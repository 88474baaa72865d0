# The same commit must give the same bytes wherever it is built: no build
# folder in the binaries. The PE time stamp follows SOURCE_DATE_EPOCH, which
# scripts/release.sh sets from the last commit (Debian's linker honours it).
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
