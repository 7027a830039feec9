# cmake -DSOURCE=<file> -DTARGET_DIR=<folder> -P CopyIfPresent.cmake: copies the file into the
# folder when it exists and differs; does nothing when it is missing.
if(EXISTS "${SOURCE}")
    file(MAKE_DIRECTORY "${TARGET_DIR}")
    file(COPY "${SOURCE}" DESTINATION "${TARGET_DIR}")
endif()
