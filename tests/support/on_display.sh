#!/bin/sh
# Runs a display test on the virtual display ctest handed it (scripts/test
# starts one X server per parallel slot and names them d<number> in its
# resource file); without one, on $DISPLAY as it is.
group=${CTEST_RESOURCE_GROUP_0_DISPLAY:-}
if [ -n "$group" ]; then
  id=${group#id:d}
  DISPLAY=:${id%%,*}
  export DISPLAY
fi
exec "$@"
