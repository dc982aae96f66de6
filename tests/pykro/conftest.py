# Virtual drives for the tests of the package kro: each test gets a fresh
# directory of drives, named by KRO_VDRIVE while it runs; kro_vdrive (its
# path in KRO_VDRIVE_PROGRAM) makes and sets them.
import os
import subprocess

import pytest


class Drives:
    def __init__(self, directory):
        self.directory = str(directory)
        self.program = os.environ["KRO_VDRIVE_PROGRAM"]

    def create(self, number=0, persona=None):
        command = [self.program, "create", self.directory, str(number)]
        if persona:
            command += ["--persona", persona]
        subprocess.run(command, check=True)
        return f"/dev/nst{number}"

    def set(self, number, *settings):
        subprocess.run([self.program, "set", self.directory, str(number), *settings], check=True)


@pytest.fixture
def drives(tmp_path, monkeypatch):
    monkeypatch.setenv("KRO_VDRIVE", str(tmp_path))
    return Drives(tmp_path)
