# Cross-compiling for 64-bit ARM Linux (a Raspberry Pi with a 64-bit Raspberry Pi OS,
# which is Debian 12 for arm64) with Debian's own cross compiler, against Debian's arm64
# libraries installed beside the host's through multiarch; what it builds runs here
# under qemu-user.
set (CMAKE_SYSTEM_NAME Linux)
set (CMAKE_SYSTEM_PROCESSOR aarch64)

set (triplet aarch64-linux-gnu)
set (CMAKE_C_COMPILER ${triplet}-gcc)
set (CMAKE_CXX_COMPILER ${triplet}-g++)
set (CMAKE_LIBRARY_ARCHITECTURE ${triplet})

# Multiarch puts the arm64 libraries in /usr/lib/aarch64-linux-gnu and shares the
# headers of /usr/include, which the compiler searches itself. pkg-config reads the
# arm64 libraries' descriptions only.
set (ENV{PKG_CONFIG_LIBDIR} /usr/lib/${triplet}/pkgconfig:/usr/share/pkgconfig)

# Without binfmt_misc, each arm64 program is run through the emulator by name.
find_program (CINDRAVOX_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set (CMAKE_CROSSCOMPILING_EMULATOR ${CINDRAVOX_QEMU_AARCH64})
