# make run  - install what is missing, build the programs, start Telvo
# make test - install what is missing, build everything (the benchmarks too,
#             none of which runs), run every test
#             (with CI set: the AddressSanitizer/UBSan build, then
#             make test-c-locale and make fuzz)
# make test-c-locale - the locale-sensitive tests again with C.UTF-8 the only
#             locale the machine seems to have
# make screenshots - render every window with sample data to build/screenshots/
# make fuzz - every reader of outside data as a libFuzzer program, a short
#             fixed time each
# make install - the desktop entries of Telvo and TelvoZip and the file managers' archive menus
#             (Dolphin, Nautilus, Thunar, Nemo) for this build's program
#             folder, into $XDG_DATA_HOME and $XDG_CONFIG_HOME, with the programs' paths
#             for the menus (StartAt); make uninstall removes what install made
# make tsan - the tests that run cores on several threads at once, built with
#             ThreadSanitizer (not part of make test)

JOBS  ?= $(shell nproc)
# The test builds compile every benchmark too (none of them runs), so a
# change that breaks one fails the tests.
ifdef CI
BUILD ?= build-asan
# Light optimisation and line tables only: the sanitizer build is compiled
# from scratch on every CI run.
CONFIG = -DTELVO_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
         -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DTELVO_BENCH=ON
else
BUILD ?= build
CONFIG = -DTELVO_BENCH=ON
endif

# The folders that hold readers of outside data, and what they need.
FUZZ_FOLDERS = xbase;organizer;calendar;archive/engine;archive/formats;notifier;feeds;shellmenu;notepad

# What the ThreadSanitizer build needs (common and platform are always in).
TSAN_FOLDERS = xbase;organizer;calendar;archive/engine;archive/formats;notifier
TSAN_TESTS = TwoThreads|Thread|Job

.PHONY: all deps configure build programs test test-c-locale fuzz tsan run bench clean screenshots install uninstall

all: build

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CONFIG)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The executables and program-folder files only: no tests, fuzzers or
# benchmarks.
programs: configure
	cmake --build $(BUILD) -j $(JOBS) --target programs

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
ifdef CI
	$(MAKE) test-c-locale
	$(MAKE) fuzz
endif

# The tests labelled "locale" again, on a machine that seems to have only
# C.UTF-8: glibc and the tools the tests run find no other locale in LOCPATH.
C_LOCALE_DIR = $(abspath $(BUILD))/c-locale-only
test-c-locale: build
	rm -rf $(C_LOCALE_DIR) && mkdir -p $(C_LOCALE_DIR)
	if [ -d /usr/lib/locale/C.utf8 ]; then ln -s /usr/lib/locale/C.utf8 $(C_LOCALE_DIR)/C.utf8; fi
	LOCPATH=$(C_LOCALE_DIR) ctest --test-dir $(BUILD) -L locale --output-on-failure -j $(JOBS)

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTELVO_FUZZ=ON \
	  -DTELVO_ONLY="$(FUZZ_FOLDERS)" -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	ctest --test-dir build-fuzz -R '^fuzz_' --output-on-failure -j $(JOBS)

tsan: deps
	cmake -S . -B build-tsan -G Ninja -DTELVO_TSAN=ON -DTELVO_ONLY="$(TSAN_FOLDERS)" \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-tsan -j $(JOBS) --target archive_formats_tests platform_tests calendar_tests organizer_tests notifier_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --test-dir build-tsan -R '$(TSAN_TESTS)' --output-on-failure -j $(JOBS)

screenshots: programs
	cmake --build $(BUILD) -j $(JOBS) --target telvo-uikit-demo
	QT_QPA_PLATFORM=offscreen ./$(BUILD)/tests/telvo-uikit-demo --screenshots $(BUILD)/screenshots
	QT_QPA_PLATFORM=offscreen ./$(BUILD)/bin/telvo --screenshots $(BUILD)/screenshots
	QT_QPA_PLATFORM=offscreen ./$(BUILD)/bin/telvopop --screenshots $(BUILD)/screenshots

run: programs
	./$(BUILD)/bin/telvo

install: programs
	./$(BUILD)/bin/telvo-menus install "$(abspath $(BUILD))/bin/"

uninstall: configure
	cmake --build $(BUILD) --target telvo-menus
	./$(BUILD)/bin/telvo-menus uninstall

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVO_BENCH=ON
	cmake --build build-bench -j $(JOBS)

clean:
	rm -rf build build-asan build-bench build-fuzz build-tsan
