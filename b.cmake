endforeach()
