"""What the tests that start scoremerge-mpi under mpirun share."""
import os
import subprocess


def mpi_environment():
    environment = dict(os.environ)
    # Open MPI refuses to start as root unless told that it is meant.
    if os.geteuid() == 0:
        environment["OMPI_ALLOW_RUN_AS_ROOT"] = "1"
        environment["OMPI_ALLOW_RUN_AS_ROOT_CONFIRM"] = "1"
    # One process per core would refuse more processes than cores.
    environment["OMPI_MCA_rmaps_base_oversubscribe"] = "1"
    return environment


def run(arguments, **kwargs):
    return subprocess.run(arguments, capture_output=True, text=True,
                          **kwargs)
