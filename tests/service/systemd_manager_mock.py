'''Stand-in for systemd's manager on a private bus (python3-dbusmock template).

Units load from the unit directory given as parameter "unit_dir": a unit
whose file exists there is "loaded", any other "not-found", as systemd would
see it after a daemon reload. Start and stop leave the states the test
configured (active and inactive by default); a start or stop configured as
"refuse" is denied as polkit denies it: "Access denied" when the caller
allowed interactive authorisation (the user refused), else "Interactive
authentication required.". Units list the units that require or are bound
to them (SetUnitDependents). Every manager call is recorded and can be read
back with ManagerCalls().
'''

import os

import dbus
from dbusmock import MOCK_IFACE, mockobject

BUS_NAME = 'org.freedesktop.systemd1'
MAIN_OBJ = '/org/freedesktop/systemd1'
MAIN_IFACE = 'org.freedesktop.systemd1.Manager'
UNIT_IFACE = 'org.freedesktop.systemd1.Unit'
SERVICE_IFACE = 'org.freedesktop.systemd1.Service'
JOB_IFACE = 'org.freedesktop.systemd1.Job'
SYSTEM_BUS = True

NO_JOB = dbus.Struct((dbus.UInt32(0), dbus.ObjectPath('/')), signature='uo')


def load(mock, parameters):
    mock.unit_dir = parameters.get('unit_dir', '/etc/systemd/system')
    mock.units = {}
    mock.calls = []
    mock.start_result = {}
    mock.stop_result = {}
    mock.next_job = 1
    mock.AddProperties(MAIN_IFACE, {'Version': dbus.String('v252')})


def unit_path(name):
    return MAIN_OBJ + '/unit/' + ''.join(c if c.isalnum() else '_%02x' % ord(c) for c in name)


def file_state(mock, name):
    return 'loaded' if os.path.exists(os.path.join(mock.unit_dir, name)) else 'not-found'


def unit(mock, name):
    '''The unit object, created on first use like systemd's LoadUnit.'''
    name = str(name)
    path = unit_path(name)
    if name not in mock.units:
        mock.units[name] = path
        mock.AddObject(path, UNIT_IFACE, {
            'Id': dbus.String(name),
            'LoadState': dbus.String(file_state(mock, name)),
            'ActiveState': dbus.String('inactive'),
            'Job': NO_JOB,
            'RequiredBy': dbus.Array([], signature='s'),
            'BoundBy': dbus.Array([], signature='s'),
        }, [])
        mockobject.objects[path].AddProperties(SERVICE_IFACE, {
            'StatusText': dbus.String(''),
            'ExecMainStatus': dbus.Int32(0),
            'TimeoutStartUSec': dbus.UInt64(90000000),
        })
    obj = mockobject.objects[path]
    if obj.Get(UNIT_IFACE, 'LoadState') == 'not-found':
        obj.UpdateProperties(UNIT_IFACE, {'LoadState': dbus.String(file_state(mock, name))})
    return obj


def set_state(mock, name, active, status=None):
    obj = unit(mock, name)
    obj.UpdateProperties(UNIT_IFACE, {'ActiveState': dbus.String(active)})
    if status is not None:
        obj.UpdateProperties(SERVICE_IFACE, {'StatusText': dbus.String(status)})


def loaded_or_fail(mock, name):
    obj = unit(mock, name)
    if obj.Get(UNIT_IFACE, 'LoadState') != 'loaded':
        raise dbus.exceptions.DBusException('Unit %s not found.' % name,
                                            name='org.freedesktop.systemd1.NoSuchUnit')
    return obj


def new_job(mock):
    job = MAIN_OBJ + '/job/%d' % mock.next_job
    mock.next_job += 1
    return dbus.ObjectPath(job)


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='o')
def LoadUnit(self, name):
    self.calls.append('LoadUnit %s' % name)
    unit(self, name)
    return dbus.ObjectPath(self.units[str(name)])


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='o')
def GetUnit(self, name):
    self.calls.append('GetUnit %s' % name)
    if str(name) not in self.units:
        raise dbus.exceptions.DBusException('Unit %s not loaded.' % name,
                                            name='org.freedesktop.systemd1.NoSuchUnit')
    return dbus.ObjectPath(self.units[str(name)])


def refuse(msg):
    if msg.get_allow_interactive_authorization():
        raise dbus.exceptions.DBusException('Access denied',
                                            name='org.freedesktop.DBus.Error.AccessDenied')
    raise dbus.exceptions.DBusException(
        'Interactive authentication required.',
        name='org.freedesktop.DBus.Error.InteractiveAuthorizationRequired')


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='o', message_keyword='msg')
def StartUnit(self, name, mode, msg=None):
    self.calls.append('StartUnit %s %s' % (name, mode))
    loaded_or_fail(self, name)
    active, status = self.start_result.get(str(name), ('active', ''))
    if active == 'refuse':
        refuse(msg)
    set_state(self, name, active, status)
    return new_job(self)


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='o', message_keyword='msg')
def StopUnit(self, name, mode, msg=None):
    self.calls.append('StopUnit %s %s' % (name, mode))
    loaded_or_fail(self, name)
    active = self.stop_result.get(str(name), 'inactive')
    if active == 'refuse':
        refuse(msg)
    set_state(self, name, active, '')
    return new_job(self)


@dbus.service.method(MAIN_IFACE, in_signature='asbb', out_signature='ba(sss)')
def EnableUnitFiles(self, files, runtime, force):
    self.calls.append('EnableUnitFiles %s %s %s' % (
        ' '.join(files), str(bool(runtime)).lower(), str(bool(force)).lower()))
    changes = []
    for f in files:
        path = os.path.join(self.unit_dir, f)
        if not os.path.exists(path):
            raise dbus.exceptions.DBusException('Unit file %s does not exist.' % f,
                                                name='org.freedesktop.DBus.Error.FileNotFound')
        changes.append(('symlink', self.unit_dir + '/multi-user.target.wants/' + f, path))
    return (True, dbus.Array(changes, signature='(sss)'))


@dbus.service.method(MAIN_IFACE, in_signature='asb', out_signature='a(sss)')
def DisableUnitFiles(self, files, runtime):
    self.calls.append('DisableUnitFiles %s %s' % (' '.join(files), str(bool(runtime)).lower()))
    return dbus.Array([('unlink', self.unit_dir + '/multi-user.target.wants/' + f, '')
                       for f in files], signature='(sss)')


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='')
def Reload(self):
    self.calls.append('Reload')
    for name, path in self.units.items():
        mockobject.objects[path].UpdateProperties(
            UNIT_IFACE, {'LoadState': dbus.String(file_state(self, name))})


@dbus.service.method(MOCK_IFACE, in_signature='sss', out_signature='')
def SetUnitState(self, name, active, status):
    set_state(self, name, active, status)


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='')
def SetUnitJob(self, name, job_type):
    '''Queues a job of `job_type` on the unit ("" for none), as systemd shows
    a start that is accepted but not yet running.'''
    obj = unit(self, name)
    if not job_type:
        obj.UpdateProperties(UNIT_IFACE, {'Job': NO_JOB})
        return
    job_id = self.next_job
    job = new_job(self)
    self.AddObject(job, JOB_IFACE, {'Id': dbus.UInt32(job_id), 'JobType': dbus.String(job_type),
                                    'State': dbus.String('waiting')}, [])
    obj.UpdateProperties(UNIT_IFACE, {
        'Job': dbus.Struct((dbus.UInt32(job_id), job), signature='uo')})


@dbus.service.method(MOCK_IFACE, in_signature='sss', out_signature='')
def ConfigureStart(self, name, active, status):
    self.start_result[str(name)] = (str(active), str(status))


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='')
def ConfigureStop(self, name, active):
    self.stop_result[str(name)] = str(active)


@dbus.service.method(MOCK_IFACE, in_signature='sasas', out_signature='')
def SetUnitDependents(self, name, required_by, bound_by):
    unit(self, name).UpdateProperties(UNIT_IFACE, {
        'RequiredBy': dbus.Array([str(u) for u in required_by], signature='s'),
        'BoundBy': dbus.Array([str(u) for u in bound_by], signature='s')})


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def ManagerCalls(self):
    return dbus.Array(self.calls, signature='s')
